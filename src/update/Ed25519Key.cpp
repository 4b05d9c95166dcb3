/*
 * Wraps an OpenSSL Ed25519 key behind the Handle pimpl, so the header needs no OpenSSL types. Keys
 * come from generate or readPrivateKey. writePrivateKey goes through a memory BIO and
 * writeSecretFile, and publicKey and sign use the held key. The static verify builds its own key
 * from raw public bytes. Each OpenSSL object is owned by a unique_ptr with its matching free call,
 * and failures become KeyError with OpenSSL's or the system's reason.
 */
#include "update/Ed25519Key.h"

#include <QFile>

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// These deleters let unique_ptr free each OpenSSL object on every exit path, throws included.
struct PkeyDeleter
{
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct MdContextDeleter
{
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};
struct BioDeleter
{
    void operator()(BIO* bio) const { BIO_free(bio); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyDeleter>;
using MdContext = std::unique_ptr<EVP_MD_CTX, MdContextDeleter>;
using Bio = std::unique_ptr<BIO, BioDeleter>;

// OpenSSL's reason for the last failure, and its error queue emptied for the next call.
QString openSslReason()
{
    // ERR_get_error gives the earliest queued error. Clearing the rest keeps this failure from
    // showing up in a later call.
    const unsigned long code = ERR_get_error();
    ERR_clear_error();
    if (code == 0)
        return u"unknown reason"_s;
    char text[256];
    ERR_error_string_n(code, text, sizeof text);
    return QString::fromLatin1(text);
}

// A private key file holds a secret: it is created for its owner alone, and never replaces another file.
void writeSecretFile(const QString& path, const QByteArray& bytes)
{
    const QByteArray name = QFile::encodeName(path);
    // O_EXCL makes open fail when the path exists, so an existing file is never replaced. Mode
    // 0600 applies only to a file created here.
    const int descriptor = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (descriptor < 0)
        throw KeyError(u"%1: %2"_s.arg(path, QString::fromLocal8Bit(strerror(errno))));
    qsizetype written = 0;
    while (written < bytes.size()) {
        // write may take fewer bytes than asked, so the loop resumes from the written offset until
        // all are out. EINTR simply retries.
        const ssize_t step = ::write(descriptor, bytes.constData() + written, size_t(bytes.size() - written));
        if (step < 0 && errno == EINTR)
            continue;
        // The partial file is removed, so no truncated key is left behind.
        if (step <= 0) {
            const QString reason = QString::fromLocal8Bit(strerror(errno));
            ::close(descriptor);
            ::unlink(name.constData());
            throw KeyError(u"%1: %2"_s.arg(path, reason));
        }
        written += step;
    }
    if (::fsync(descriptor) != 0 || ::close(descriptor) != 0)
        throw KeyError(u"%1: %2"_s.arg(path, QString::fromLocal8Bit(strerror(errno))));
}

} // namespace

struct Ed25519Key::Handle
{
    Pkey key;
};

Ed25519Key::Ed25519Key(std::unique_ptr<Handle> handle) : m_handle(std::move(handle)) {}
// The special members are defaulted here, where Handle is complete, as the unique_ptr's deleter
// needs.
Ed25519Key::Ed25519Key(Ed25519Key&&) noexcept = default;
Ed25519Key& Ed25519Key::operator=(Ed25519Key&&) noexcept = default;
Ed25519Key::~Ed25519Key() = default;

Ed25519Key Ed25519Key::generate()
{
    Pkey key(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"));
    if (!key)
        throw KeyError(u"cannot make a key: "_s + openSslReason());
    return Ed25519Key(std::make_unique<Handle>(Handle{std::move(key)}));
}

Ed25519Key Ed25519Key::readPrivateKey(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw KeyError(u"%1: %2"_s.arg(path, file.errorString()));
    // A key file is a few hundred bytes; reading more would only invite a mistake.
    const QByteArray pem = file.read(64 * 1024);
    // Reading is capped at 64 KiB, so the size fits in the int that BIO_new_mem_buf takes.
    const Bio bio(BIO_new_mem_buf(pem.constData(), int(pem.size())));
    Pkey key(bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr) : nullptr);
    if (!key) {
        // The parse error is dropped from the queue because the thrown message does not use it.
        ERR_clear_error();
        throw KeyError(u"%1: not a private key in PEM form"_s.arg(path));
    }
    if (EVP_PKEY_get_id(key.get()) != EVP_PKEY_ED25519)
        throw KeyError(u"%1: not an Ed25519 key"_s.arg(path));
    return Ed25519Key(std::make_unique<Handle>(Handle{std::move(key)}));
}

void Ed25519Key::writePrivateKey(const QString& path) const
{
    const Bio bio(BIO_new(BIO_s_mem()));
    // The null cipher and password write the key unencrypted. Only the file mode protects it.
    if (!bio || PEM_write_bio_PrivateKey(bio.get(), m_handle->key.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1)
        throw KeyError(u"cannot write the key: "_s + openSslReason());
    char* data = nullptr;
    // data points into the BIO's buffer, so the QByteArray copy is made before bio is freed at the
    // end of this scope.
    const long size = BIO_get_mem_data(bio.get(), &data);
    writeSecretFile(path, QByteArray(data, size));
}

QByteArray Ed25519Key::publicKey() const
{
    QByteArray raw(kPublicKeySize, Qt::Uninitialized);
    size_t size = size_t(raw.size());
    // OpenSSL sets size to the length it wrote. Any length other than 32 is treated as a failure.
    if (EVP_PKEY_get_raw_public_key(m_handle->key.get(), reinterpret_cast<unsigned char*>(raw.data()), &size) != 1 ||
        size != size_t(kPublicKeySize))
        throw KeyError(u"cannot read the public key: "_s + openSslReason());
    return raw;
}

QByteArray Ed25519Key::sign(const QByteArray& message) const
{
    const MdContext context(EVP_MD_CTX_new());
    QByteArray signature(kSignatureSize, Qt::Uninitialized);
    size_t size = size_t(signature.size());
    // Ed25519 hashes the message itself: no digest is named, and the message goes in whole.
    if (!context || EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, m_handle->key.get()) != 1 ||
        EVP_DigestSign(context.get(), reinterpret_cast<unsigned char*>(signature.data()), &size,
                       reinterpret_cast<const unsigned char*>(message.constData()), size_t(message.size())) != 1)
        throw KeyError(u"cannot sign: "_s + openSslReason());
    signature.truncate(qsizetype(size));
    return signature;
}

bool Ed25519Key::verify(const QByteArray& publicKey, const QByteArray& message, const QByteArray& signature)
{
    // Wrong sizes return false before any OpenSSL object is built.
    if (publicKey.size() != kPublicKeySize || signature.size() != kSignatureSize)
        return false;
    const Pkey key(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr,
                                               reinterpret_cast<const unsigned char*>(publicKey.constData()),
                                               size_t(publicKey.size())));
    const MdContext context(EVP_MD_CTX_new());
    const bool valid =
        key && context && EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) == 1 &&
        EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char*>(signature.constData()),
                         size_t(signature.size()), reinterpret_cast<const unsigned char*>(message.constData()),
                         size_t(message.size())) == 1;
    // Empties whatever a failed verification queued, so it does not surface in a later
    // openSslReason.
    ERR_clear_error();
    return valid;
}
