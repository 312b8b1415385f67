#pragma once

#include <QString>
#include <stdexcept>

// A merge journal that cannot be written, read or trusted, or an undo that finds the database
// otherwise than its journal left it. The message is for the user, in Portuguese.
class JournalError : public std::runtime_error {
public:
    explicit JournalError(const QString& message)
        : std::runtime_error(message.toStdString()), message_(message) {}
    const QString& Message() const { return message_; }

private:
    QString message_;
};
