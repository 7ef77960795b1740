#pragma once

#include "app/common/Errors.h"

#include <QString>

#include <exception>
#include <functional>
#include <utility>

class QWidget;

// The text of the standard error report: the message of the innermost nested cause that has one,
// with a full stop appended when its last character sorts after '.'.
QString errorReportText(const std::exception& error);
QString withFullStop(const QString& message);

// Shows the standard error report for an error caught by a guard; a SilentAbort shows nothing.
void showErrorReport(const std::exception_ptr& error);

// Lets tests see every report shown (the box is shown all the same).
using ErrorReportObserver = std::function<void(const QString& text)>;
void setErrorReportObserver(ErrorReportObserver observer);

// Runs a handler the way the message loop would: an error that escapes it ends it there and is
// reported; the caller goes on.
template <typename Fn> bool guarded(Fn&& handler)
{
    try {
        std::forward<Fn>(handler)();
        return true;
    } catch (...) {
        showErrorReport(std::current_exception());
        return false;
    }
}
