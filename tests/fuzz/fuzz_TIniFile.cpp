// Fuzz target: the settings file reader (TIniFile::ReadString) on any file bytes (byte-order
// marks, UTF-8, UTF-16, Latin-1, NULs, huge lines).
// Properties:
//  - the value is the one that a separate reading here finds: UTF-16 by its byte-order mark,
//    else UTF-8 when the bytes are valid UTF-8 (a leading mark dropped), else Latin-1; lines at
//    line feeds (a carriage return before it dropped), blanks around names and values ignored,
//    ';' comments, names matched without regard to case, the first matching section and key
//    winning, one pair of matching quotes around the value removed; the default (less its
//    trailing blanks) when there is no such key;
//  - no value is longer than 2047 characters, and none ends in half of a surrogate pair that
//    the text had whole;
//  - nothing throws.
//
// Input: line 1 "SECTION<tab>KEY<tab>DEFAULT" in UTF-8 ("Quibrel" and "Servidor" when missing);
// the rest is the file's content.

#include "FuzzInput.h"
#include "db/TIniFile.h"

#include <QDir>
#include <QFile>
#include <QStringDecoder>
#include <QTemporaryDir>

using namespace fuzz;

namespace {

QTemporaryDir* scratch = nullptr;

bool IsBlank(QChar c) {
    return c == u' ' || c == u'\t';
}

QString Trim(QString s) {
    while (!s.isEmpty() && IsBlank(s.front()))
        s.remove(0, 1);
    while (!s.isEmpty() && IsBlank(s.back()))
        s.chop(1);
    return s;
}

bool SameName(const QString& a, const QString& b) {
    return a.toCaseFolded() == b.toCaseFolded();
}

// Whether the bytes are well-formed UTF-8: no stray or missing continuation bytes, no overlong
// forms, no surrogates, nothing above U+10FFFF.
bool ValidUtf8(const QByteArray& bytes) {
    const auto* b = reinterpret_cast<const unsigned char*>(bytes.constData());
    const qsizetype n = bytes.size();
    for (qsizetype i = 0; i < n;) {
        const unsigned c = b[i];
        int more = 0;
        unsigned min = 0;
        unsigned code = 0;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            more = 1, min = 0x80, code = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            more = 2, min = 0x800, code = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            more = 3, min = 0x10000, code = c & 0x07;
        } else {
            return false;
        }
        if (i + more >= n)
            return false;
        for (int k = 1; k <= more; ++k) {
            if ((b[i + k] & 0xC0) != 0x80)
                return false;
            code = code << 6 | (b[i + k] & 0x3F);
        }
        if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return false;
        i += more + 1;
    }
    return true;
}

QString Decode(QByteArray bytes) {
    if (bytes.startsWith("\xFF\xFE"))
        return QStringDecoder(QStringConverter::Utf16LE)(bytes.mid(2));
    if (bytes.startsWith("\xFE\xFF"))
        return QStringDecoder(QStringConverter::Utf16BE)(bytes.mid(2));
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);
    return ValidUtf8(bytes) ? QString::fromUtf8(bytes) : QString::fromLatin1(bytes);
}

QString Limit(const QString& value) {
    QString s = value.left(2047);
    if (s.size() < value.size() && !s.isEmpty() && s.back().isHighSurrogate())
        s.chop(1);
    return s;
}

QString Reference(const QByteArray& file, const QString& section, const QString& key,
                  QString fallback) {
    while (!fallback.isEmpty() && IsBlank(fallback.back()))
        fallback.chop(1);
    fallback = Limit(fallback);
    const QString wantedSection = Trim(section);
    const QString wantedKey = Trim(key);
    if (wantedSection.isEmpty() || wantedKey.isEmpty())
        return fallback;
    bool inside = false;
    for (QString line : Decode(file).split(u'\n')) {
        if (line.endsWith(u'\r'))
            line.chop(1);
        line = Trim(line);
        if (line.isEmpty() || line.startsWith(u';'))
            continue;
        if (line.startsWith(u'[')) {
            if (inside)
                break; // only the first matching section counts
            const qsizetype close = line.indexOf(u']');
            inside = SameName(Trim(line.mid(1, close < 0 ? -1 : close - 1)), wantedSection);
            continue;
        }
        const qsizetype equals = line.indexOf(u'=');
        if (!inside || equals < 0 || !SameName(Trim(line.left(equals)), wantedKey))
            continue;
        QString value = Trim(line.mid(equals + 1));
        if (value.size() >= 2 && (value.startsWith(u'"') || value.startsWith(u'\'')) &&
            value.back() == value.front())
            value = value.mid(1, value.size() - 2);
        return Limit(value);
    }
    return fallback;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    scratch = new QTemporaryDir(QDir::tempPath() + QStringLiteral("/vostralo-fuzz-ini-XXXXXX"));
    if (!scratch->isValid())
        Fail("a scratch folder for the settings file");
    std::atexit([] { delete scratch; });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QList<QByteArray> parts = Split(data, size, 2);
    const QStringList names = QString::fromUtf8(parts[0]).split(u'\t');
    const QString section = names.size() > 1 ? names[0] : QStringLiteral("Quibrel");
    const QString key = names.size() > 1 ? names[1] : QStringLiteral("Servidor");
    const QString fallback = names.size() > 2 ? names[2] : QString();
    const QByteArray content = parts.size() > 1 ? parts[1] : QByteArray();

    const QString path = scratch->filePath(QStringLiteral("quibrel.ini"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(content) != content.size())
        Fail("writing the settings file");
    file.close();

    QString value;
    try {
        value = TIniFile(path).ReadString(section, key, fallback);
    } catch (...) {
        Fail("ReadString throws nothing");
    }
    const QString expected = Reference(content, section, key, fallback);
    FUZZ_CHECK(value == expected, QStringLiteral("[%1] %2: read \"%3\", expected \"%4\"")
                                      .arg(section, key, value.left(300), expected.left(300)));
    FUZZ_CHECK(value.size() <= TIniFile::MaxValueLength, QString::number(value.size()));
    return 0;
}
