// Fuzz target: the server's version text (ServerVersion::Parse), as RDB$GET_CONTEXT('SYSTEM',
// 'ENGINE_VERSION') gives it ("3.0.11"), on any bytes.
// Properties:
//  - it is read exactly when the text, blanks around it dropped, starts with one to three ASCII
//    digits, a point and one to three ASCII digits, followed by a point or nothing;
//  - then major and minor are those numbers, and AtLeast agrees with them;
//  - otherwise the version given keeps its value;
//  - nothing throws.
//
// Input: the text, in UTF-8.

#include "FuzzInput.h"
#include "merge/ServerVersion.h"

using namespace fuzz;

namespace {

bool Digit(QChar c) {
    return c >= u'0' && c <= u'9';
}

// The number of ASCII digits from `from` on, and their value.
int Digits(const QString& text, qsizetype from, int* value) {
    int n = 0;
    *value = 0;
    while (from + n < text.size() && Digit(text[from + n])) {
        *value = *value * 10 + (text[from + n].unicode() - u'0');
        if (++n > 3)
            return n; // too many: the value no longer matters
    }
    return n;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString text =
        QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QString trimmed = text.trimmed();
    int major = 0, minor = 0;
    const int m = Digits(trimmed, 0, &major);
    bool expected = m >= 1 && m <= 3 && m < trimmed.size() && trimmed[m] == u'.';
    int n = 0;
    if (expected) {
        n = Digits(trimmed, m + 1, &minor);
        const qsizetype end = m + 1 + n;
        expected = n >= 1 && n <= 3 && (end == trimmed.size() || trimmed[end] == u'.');
    }

    ServerVersion version = ServerVersion::Of(7, 9);
    const bool read = ServerVersion::Parse(text, &version);
    FUZZ_CHECK(read == expected, text);
    if (read) {
        FUZZ_CHECK(version.major == major && version.minor == minor, text);
        FUZZ_CHECK(version.AtLeast(major, minor) && !version.AtLeast(major, minor + 1) &&
                       !version.AtLeast(major + 1, 0),
                   text);
    } else {
        FUZZ_CHECK(version.major == 7 && version.minor == 9, text);
    }
    return 0;
}
