#include "MoTranslator.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <QtEndian>

#include <cstring>
#include <optional>

using namespace Qt::StringLiterals;

namespace {

// Our catalogue is a few kilobytes; anything this large is not a catalogue of ours, and the cap keeps
// a wrong path from pulling a huge file into memory.
constexpr qint64 kMaxFileSize = 4 * 1024 * 1024;

constexpr quint32 kMagic = 0x950412de;
constexpr qint64 kHeaderSize = 28;
constexpr qint64 kTableEntrySize = 8;
constexpr char kContextSeparator = '\x04';

// Reads the fixed-size fields of the file in the byte order its magic number announced. Every
// offset handed in has been checked against the size beforehand.
class MoReader
{
public:
    MoReader(const QByteArray& data, bool bigEndian) : m_data(data), m_bigEndian(bigEndian) {}

    quint32 word(qint64 offset) const
    {
        const uchar* p = reinterpret_cast<const uchar*>(m_data.constData()) + offset;
        return m_bigEndian ? qFromBigEndian<quint32>(p) : qFromLittleEndian<quint32>(p);
    }

    // The string described by entry `index` of the table at tableOffset, without its terminating NUL,
    // or nothing when it does not lie wholly inside the file.
    std::optional<QByteArray> string(qint64 tableOffset, qint64 index) const
    {
        const qint64 entry = tableOffset + index * kTableEntrySize;
        const qint64 length = word(entry);
        const qint64 offset = word(entry + 4);
        // msgfmt always ends a string with a NUL; a string that does not is cut off or made up.
        if (offset + length >= m_data.size() || m_data.at(offset + length) != '\0')
            return std::nullopt;
        return m_data.mid(offset, length);
    }

private:
    const QByteArray& m_data;
    bool m_bigEndian;
};

bool tableFits(qint64 offset, qint64 count, qint64 entrySize, qint64 fileSize)
{
    // 64-bit arithmetic on 32-bit fields: no overflow, whatever the file claims.
    return offset >= kHeaderSize && offset + count * entrySize <= fileSize;
}

// The charset named in the catalogue's header entry; UTF-8 when the header names none.
QByteArray headerCharset(const QByteArray& header)
{
    for (const QByteArray& line : header.split('\n')) {
        if (!line.trimmed().toLower().startsWith("content-type:"))
            continue;
        const qsizetype at = line.toLower().indexOf("charset=");
        if (at < 0)
            break;
        QByteArray name = line.mid(at + 8);
        const qsizetype end = name.indexOf(';');
        if (end >= 0)
            name.truncate(end);
        return name.trimmed();
    }
    return QByteArrayLiteral("UTF-8");
}

// Only charsets that decode the same on every system: the process locale must never change what
// the window shows.
std::optional<QStringConverter::Encoding> encodingFor(const QByteArray& charset)
{
    const QByteArray name = charset.toLower();
    if (name == "ascii" || name == "us-ascii")
        return QStringConverter::Utf8;
    const std::optional<QStringConverter::Encoding> encoding = QStringConverter::encodingForName(charset.constData());
    if (encoding == QStringConverter::Utf8 || encoding == QStringConverter::Latin1)
        return encoding;
    return std::nullopt;
}

} // namespace

MoTranslator::MoTranslator(QObject* parent) : QTranslator(parent) {}

bool MoTranslator::loadCatalogue(const QString& moFilePath)
{
    m_entries.clear();
    m_errorString.clear();
    const QString shownPath = QDir::toNativeSeparators(moFilePath);
    auto fail = [this](const QString& message) {
        m_entries.clear();
        m_errorString = message;
        return false;
    };

    // Only a regular file: a FIFO would block the start-up, a device would never end.
    const QFileInfo info(moFilePath);
    if (!info.exists())
        return fail(tr("The catalogue %1 does not exist.").arg(shownPath));
    if (!info.isFile())
        return fail(tr("The catalogue %1 is not a regular file.").arg(shownPath));
    QFile file(moFilePath);
    if (!file.open(QIODevice::ReadOnly))
        return fail(tr("Cannot read the catalogue %1: %2").arg(shownPath, file.errorString()));
    if (file.size() > kMaxFileSize)
        return fail(tr("The catalogue %1 is too large to be a catalogue.").arg(shownPath));
    // The file may have grown since its size was asked: read no more than the cap allows.
    const QByteArray data = file.read(kMaxFileSize + 1);
    if (data.size() > kMaxFileSize)
        return fail(tr("The catalogue %1 is too large to be a catalogue.").arg(shownPath));
    const auto malformed = [&](const QString& why) {
        return fail(tr("The catalogue %1 is damaged: %2").arg(shownPath, why));
    };

    if (data.size() < kHeaderSize)
        return malformed(tr("it is shorter than a catalogue header."));
    quint32 magic = 0;
    std::memcpy(&magic, data.constData(), sizeof magic);
    bool bigEndian;
    if (qFromLittleEndian(magic) == kMagic)
        bigEndian = false;
    else if (qFromBigEndian(magic) == kMagic)
        bigEndian = true;
    else
        return malformed(tr("it is not a GNU gettext MO file."));
    const MoReader reader(data, bigEndian);

    // Minor revision 1 only adds system-dependent strings after the tables we read; a new major
    // revision may change the tables themselves.
    const quint32 revision = reader.word(4);
    if (revision >> 16 != 0 || (revision & 0xffff) > 1)
        return malformed(tr("its format revision %1 is unknown.").arg(revision));
    const qint64 count = reader.word(8);
    const qint64 originalTable = reader.word(12);
    const qint64 translationTable = reader.word(16);
    const qint64 hashSize = reader.word(20);
    const qint64 hashTable = reader.word(24);
    if (!tableFits(originalTable, count, kTableEntrySize, data.size()) ||
        !tableFits(translationTable, count, kTableEntrySize, data.size()))
        return malformed(tr("its string tables do not lie within the file."));
    // The hash table goes unused (a QHash does the look-ups), but one that points outside the file
    // means the header is not what msgfmt wrote.
    if (hashSize != 0 && !tableFits(hashTable, hashSize, 4, data.size()))
        return malformed(tr("its hash table reaches past the end of the file."));

    // The header entry (empty msgid) names the charset; msgfmt sorts it first, but nothing relies on it.
    QByteArray charset = QByteArrayLiteral("UTF-8");
    for (qint64 i = 0; i < count; ++i) {
        const std::optional<QByteArray> original = reader.string(originalTable, i);
        if (original && original->isEmpty()) {
            if (const std::optional<QByteArray> header = reader.string(translationTable, i))
                charset = headerCharset(*header);
            break;
        }
    }
    const std::optional<QStringConverter::Encoding> encoding = encodingFor(charset);
    if (!encoding)
        return malformed(tr("its charset %1 is not supported.").arg(QString::fromLatin1(charset)));
    QStringDecoder decoder(*encoding);
    const auto decode = [&decoder](QByteArrayView bytes) -> std::optional<QString> {
        decoder.resetState();
        QString text = decoder.decode(bytes);
        if (decoder.hasError())
            return std::nullopt;
        return text;
    };

    QHash<QByteArray, QStringList> entries;
    entries.reserve(count);
    for (qint64 i = 0; i < count; ++i) {
        const std::optional<QByteArray> original = reader.string(originalTable, i);
        const std::optional<QByteArray> translation = reader.string(translationTable, i);
        if (!original || !translation)
            return malformed(tr("string %1 does not lie within the file.").arg(i));
        if (original->isEmpty())
            continue;
        // A plural entry is "singular\0plural" with "form0\0form1..."; tr() looks it up by the singular.
        const qsizetype singularEnd = original->indexOf('\0');
        const std::optional<QString> key = decode(singularEnd < 0 ? *original : original->left(singularEnd));
        QStringList forms;
        for (const QByteArray& form : translation->split('\0')) {
            const std::optional<QString> text = decode(form);
            if (!text)
                break;
            forms.append(*text);
        }
        if (!key || forms.size() != translation->count('\0') + 1)
            return malformed(tr("string %1 is not valid %2 text.").arg(i).arg(QString::fromLatin1(charset)));
        // An empty translation is an untranslated entry: the source text shows.
        if (forms.first().isEmpty())
            continue;
        // tr() hands its texts over as UTF-8, whatever the catalogue's charset.
        entries.insert(key->toUtf8(), forms);
    }
    m_entries = std::move(entries);
    return true;
}

QString MoTranslator::errorString() const
{
    return m_errorString;
}

QString MoTranslator::translate(const char* context, const char* sourceText, const char* disambiguation, int n) const
{
    // A gettext key has no room for Qt's disambiguation; the msgctxt is the context alone.
    Q_UNUSED(disambiguation);
    if (sourceText == nullptr || *sourceText == '\0' || m_entries.isEmpty())
        return {};
    const QByteArray source(sourceText);
    auto found = m_entries.constEnd();
    if (context != nullptr && *context != '\0')
        found = m_entries.constFind(QByteArray(context) + kContextSeparator + source);
    if (found == m_entries.constEnd())
        found = m_entries.constFind(source);
    if (found == m_entries.constEnd())
        return {};
    const QStringList& forms = found.value();
    // German counts like English (one, other), so the catalogue's formula need not be evaluated.
    const qsizetype form = (n < 0 || n == 1) ? 0 : 1;
    return forms.at(qMin(form, forms.size() - 1));
}

bool MoTranslator::isEmpty() const
{
    return m_entries.isEmpty();
}
