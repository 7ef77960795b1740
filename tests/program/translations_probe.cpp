// Starts the way the program starts (the application object, then the Portuguese texts) and prints
// what the attendant would read in Qt's own windows, one "key=value" line each. With the argument
// "web" it also starts the web engine and prints the language pages see. Run by tst_translations
// under different LANG values and from different folders.
#include "app/common/MessageBoxes.h"
#include "program/Translations.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialogButtonBox>
#include <QEventLoop>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTextStream>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineProfile>

namespace {

QString buttonText(const QDialogButtonBox* box, QDialogButtonBox::StandardButton which)
{
    const QAbstractButton* button = box ? box->button(which) : nullptr;
    return button ? button->text() : QStringLiteral("<none>");
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    const QStringList loaded = installPortuguese();
    QTextStream out(stdout);
    out << "loaded=" << loaded.join(u',') << '\n';
    out << "locale=" << QLocale().name() << '\n';

    QFileDialog save(nullptr, QStringLiteral("Salvar"));
    save.setOption(QFileDialog::DontUseNativeDialog);
    save.setAcceptMode(QFileDialog::AcceptSave);
    const auto* lookIn = save.findChild<QLabel*>(QStringLiteral("lookInLabel"));
    const auto* fileName = save.findChild<QLabel*>(QStringLiteral("fileNameLabel"));
    const auto* saveButtons = save.findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
    out << "lookIn=" << (lookIn ? lookIn->text() : QStringLiteral("<none>")) << '\n';
    out << "fileName=" << (fileName ? fileName->text() : QStringLiteral("<none>")) << '\n';
    out << "save=" << buttonText(saveButtons, QDialogButtonBox::Save) << '\n';

    QDialogButtonBox standard(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    out << "cancel=" << buttonText(&standard, QDialogButtonBox::Cancel) << '\n';

    // The console's own question box, read while it is up and answered "No".
    QString yes, no;
    QTimer::singleShot(0, &app, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box)
            return;
        yes =
            box->button(QMessageBox::Yes) ? box->button(QMessageBox::Yes)->text() : QStringLiteral("<none>");
        no = box->button(QMessageBox::No) ? box->button(QMessageBox::No)->text() : QStringLiteral("<none>");
        box->button(QMessageBox::No)->click();
    });
    askConfirmation(QStringLiteral("Pergunta?"));
    out << "yes=" << yes << '\n' << "no=" << no << '\n';

    if (QCoreApplication::arguments().contains(QStringLiteral("web"))) {
        QWebEngineProfile profile; // off the record: nothing written
        QWebEnginePage page(&profile);
        QEventLoop wait;
        QString language = QStringLiteral("<timeout>");
        QObject::connect(&page, &QWebEnginePage::loadFinished, &wait, [&] {
            page.runJavaScript(QStringLiteral("navigator.language"), [&](const QVariant& value) {
                language = value.toString();
                wait.quit();
            });
        });
        QTimer::singleShot(30000, &wait, &QEventLoop::quit);
        page.setHtml(QStringLiteral("<p>x</p>"));
        wait.exec();
        out << "webLanguage=" << language << '\n';
    }
    out.flush();
    return 0;
}
