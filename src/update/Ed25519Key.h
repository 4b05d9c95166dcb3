#pragma once

#include <QByteArray>
#include <QString>

#include <memory>
#include <stdexcept>

// A key could not be made, read or written, or a signature could not be made. The message says why.
class KeyError : public std::runtime_error
{
public:
    explicit KeyError(const QString& message) : std::runtime_error(message.toStdString()) {}
};

// An Ed25519 key pair as the update signing uses it, over OpenSSL: the publisher's private key lives in a PEM
// file, the program knows only the 32 bytes of the public key.
class Ed25519Key
{
public:
    static constexpr qsizetype kPublicKeySize = 32;
    static constexpr qsizetype kSignatureSize = 64;

    // A new random key pair.
    static Ed25519Key generate();
    // The private key of a PEM file (PKCS #8, as writePrivateKey writes it).
    static Ed25519Key readPrivateKey(const QString& path);

    // Writes the private key as PEM into a new file of mode 0600; an existing file is never overwritten.
    void writePrivateKey(const QString& path) const;
    QByteArray publicKey() const;
    QByteArray sign(const QByteArray& message) const;

    // Whether signature is publicKey's signature of message; false for a key or signature of the wrong size.
    static bool verify(const QByteArray& publicKey, const QByteArray& message, const QByteArray& signature);

    Ed25519Key(Ed25519Key&&) noexcept;
    Ed25519Key& operator=(Ed25519Key&&) noexcept;
    ~Ed25519Key();

private:
    struct Handle;
    explicit Ed25519Key(std::unique_ptr<Handle> handle);
    std::unique_ptr<Handle> m_handle;
};
