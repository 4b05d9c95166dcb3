#include "cli/InputFile.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// A non-regular file grows the buffer in steps from here, so a short pipe stays small.
constexpr qsizetype kFirstStep = 64 * 1024;

class Descriptor
{
public:
    explicit Descriptor(int value) : m_value(value) {}
    ~Descriptor()
    {
        if (m_value >= 0)
            ::close(m_value);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return m_value; }

private:
    int m_value;
};

} // namespace

std::optional<QByteArray> readInputFile(const QString& path, qsizetype maxBytes, QString& error)
{
    const QString shown = QDir::toNativeSeparators(path);
    const auto cannotRead = [&](int code) {
        error = u"cannot read %1: %2"_s.arg(shown, qt_error_string(code));
        return std::nullopt;
    };
    const auto tooLarge = [&] {
        error = u"%1 is larger than %2 MiB (%3 bytes), the most a page may have"_s.arg(shown)
                    .arg(maxBytes / (1024 * 1024))
                    .arg(maxBytes);
        return std::nullopt;
    };

    // Opened without blocking: a FIFO would otherwise wait here for a writer that may never come.
    const Descriptor file(::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (file.get() < 0)
        return cannotRead(errno);
    struct stat status = {};
    if (::fstat(file.get(), &status) != 0)
        return cannotRead(errno);
    const bool regular = S_ISREG(status.st_mode);
    if (regular && status.st_size > maxBytes)
        return tooLarge();
    // The reads themselves wait: a pipe's writer may be slower than we are.
    const int flags = ::fcntl(file.get(), F_GETFL);
    if (flags < 0 || ::fcntl(file.get(), F_SETFL, flags & ~O_NONBLOCK) != 0)
        return cannotRead(errno);

    const qsizetype limit = maxBytes + 1;
    QByteArray bytes;
    // One more byte than the size: the read that finds the end needs room to try.
    bytes.resize(std::min(regular ? qsizetype(status.st_size) + 1 : kFirstStep, limit));
    qsizetype filled = 0;
    while (filled < limit) {
        if (filled == bytes.size())
            bytes.resize(std::min(bytes.size() * 2, limit));
        const ssize_t got = ::read(file.get(), bytes.data() + filled, std::size_t(bytes.size() - filled));
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return cannotRead(errno);
        }
        if (got == 0)
            break;
        filled += got;
    }
    if (filled > maxBytes)
        return tooLarge();
    bytes.truncate(filled);
    return bytes;
}
