#pragma once

#include <QString>

#include <exception>
#include <stdexcept>

// Errors are exceptions: a handler lets them run out to the guard that wraps it, which shows the
// standard error report (see ErrorReport.h).
class AppError : public std::runtime_error
{
public:
    explicit AppError(const QString& message) : std::runtime_error(message.toStdString()), m_message(message)
    {
    }
    QString message() const { return m_message; }

private:
    QString m_message;
};

// Raised by the data-access layer with the driver's own text.
class DbError : public AppError
{
public:
    using AppError::AppError;
};

// The connection itself failed (the server went away, did not answer, or the link is in a state
// no statement can use): the connection has been closed, and the next operation opens a new one.
class DbConnectionError : public DbError
{
public:
    using DbError::DbError;
};

// A text that is no valid 32-bit integer.
class ConvertError : public AppError
{
public:
    using AppError::AppError;
};

// Unwinds like any error but is shown by nobody.
class SilentAbort : public std::exception
{
public:
    const char* what() const noexcept override { return "Operation aborted"; }
};

// Decimal text to a 32-bit signed integer; throws ConvertError with
// "'<text>' is not a valid integer value for Integer type" otherwise.
int StrToInt(const QString& text);
