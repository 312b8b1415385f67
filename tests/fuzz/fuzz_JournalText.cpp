// Fuzz target: the merge journal's hand-written JSON strings (JournalText), against Qt's own
// JSON reader.
// Properties:
//  - ReadQuoted never reads past the end it is given, and what it accepts Qt's reader reads as
//    the same text, ending at the same place;
//  - any text without a lone surrogate comes back unchanged through Quoted then ReadQuoted, and
//    Qt's reader reads Quoted's output as the same text.
//
// Input: the bytes of a JSON string (from its opening quote); the same bytes also as a text to
// quote (read as UTF-8 and as Latin-1, as the server's texts arrive).

#include "FuzzInput.h"
#include "merge/JournalText.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <cstring>
#include <memory>

using namespace fuzz;

namespace {

// What Qt's reader makes of `quoted` as the only element of an array; null when it refuses.
bool qtRead(const QByteArray& quoted, QString* text) {
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson('[' + quoted + ']', &error);
    if (error.error != QJsonParseError::NoError || !doc.isArray() || doc.array().size() != 1 ||
        !doc.array().at(0).isString())
        return false;
    *text = doc.array().at(0).toString();
    return true;
}

void roundTrip(const QString& text) {
    const QByteArray quoted = JournalText::Quoted(text);
    QString back;
    const char* after = nullptr;
    FUZZ_CHECK(JournalText::ReadQuoted(quoted.constData(), quoted.constData() + quoted.size(),
                                       &back, &after),
               QString::fromUtf8(quoted));
    FUZZ_CHECK(back == text && after == quoted.constData() + quoted.size(),
               QString::fromUtf8(quoted));
    QString qt;
    FUZZ_CHECK(qtRead(quoted, &qt) && qt == text, QString::fromUtf8(quoted));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Exactly `size` bytes of their own, so that reading past the end is caught.
    const std::unique_ptr<char[]> bytes(new char[size ? size : 1]);
    if (size > 0)
        std::memcpy(bytes.get(), data, size);
    const char* const end = bytes.get() + size;
    QString text;
    const char* after = nullptr;
    if (JournalText::ReadQuoted(bytes.get(), end, &text, &after)) {
        FUZZ_CHECK(after > bytes.get() && after <= end, QString());
        const QByteArray quoted(bytes.get(), after - bytes.get());
        QString qt;
        FUZZ_CHECK(qtRead(quoted, &qt), QString::fromUtf8(quoted));
        FUZZ_CHECK(qt == text, QString::fromUtf8(quoted));
    }

    const QByteArray input(reinterpret_cast<const char*>(data), qsizetype(size));
    roundTrip(QString::fromLatin1(input));
    roundTrip(QString::fromUtf8(input));
    return 0;
}
