/*
 * Turns a caught exception into the text of the standard error report and shows it in a stop box.
 * The exception is rethrown to sort it: a SilentAbort shows nothing, a std::exception is unwound
 * through its nested causes to the innermost message, and anything else gets a fixed text. An
 * optional observer sees each text just before the box opens.
 */
#include "ErrorReport.h"

#include "app/common/AppInfo.h"
#include "app/common/MessageBoxes.h"
#include "app/common/WholeFile.h"

#include <filesystem>

namespace {

// A function-local static, so the observer exists on first use whatever the order of static
// initialisation; it starts empty.
ErrorReportObserver& observer()
{
    static ErrorReportObserver instance;
    return instance;
}

QString messageOf(const std::exception& error)
{
    // AppError keeps its QString, so text outside ASCII is not passed through what().
    if (const auto* app = dynamic_cast<const AppError*>(&error))
        return app->message();
    // The standard library's file-system errors are in English: told in Portuguese instead.
    if (const auto* fsError = dynamic_cast<const std::filesystem::filesystem_error*>(&error)) {
        const QString path = QString::fromStdString(fsError->path1().string());
        const QString reason = fileSystemErrorText(fsError->code());
        // With an empty path only the reason is shown, with no leading ": ".
        return path.isEmpty() ? reason : path + QStringLiteral(": ") + reason;
    }
    return QString::fromLocal8Bit(error.what());
}

// Walks std::nested_exception chains to the innermost cause that carries a message.
QString innermostMessage(const std::exception& error)
{
    QString message = messageOf(error);
    try {
        // Throws the nested cause only when the error derives from std::nested_exception; a cause
        // that is not a std::exception is ignored by the empty catch.
        std::rethrow_if_nested(error);
    } catch (const std::exception& inner) {
        const QString innerMessage = innermostMessage(inner);
        // An empty inner message does not replace the outer one, so the deepest non-empty one
        // wins.
        if (!innerMessage.isEmpty())
            message = innerMessage;
    } catch (...) {
    }
    return message;
}

} // namespace

QString withFullStop(const QString& message)
{
    // A letter gets a stop ("falhou" gives "falhou."), while "!" or ")" sort before '.' and get
    // none; an empty message stays empty.
    if (!message.isEmpty() && message.back().unicode() > u'.')
        return message + u'.';
    return message;
}

QString errorReportText(const std::exception& error)
{
    return withFullStop(innermostMessage(error));
}

void setErrorReportObserver(ErrorReportObserver newObserver)
{
    observer() = std::move(newObserver);
}

void showErrorReport(const std::exception_ptr& error)
{
    QString text;
    try {
        std::rethrow_exception(error);
    } catch (const SilentAbort&) {
        return;
    } catch (const std::exception& e) {
        text = errorReportText(e);
    } catch (...) {
        text = QStringLiteral("Unknown error.");
    }
    // The observer runs before the modal box, so it sees the text even while the box blocks.
    if (observer())
        observer()(text);
    showStopBox(text);
}
