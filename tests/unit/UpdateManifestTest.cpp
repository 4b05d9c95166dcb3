#include "update/UpdateManifest.h"
#include "update/Ed25519Key.h"

#include <gtest/gtest.h>
#include <QCryptographicHash>
#include <QFile>
#include <QTemporaryDir>

#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace {

UpdateManifest sampleManifest()
{
    return {QVersionNumber(4, 1, 0),
            true,
            false,
            {{u"pemvaro"_s, 12, QCryptographicHash::hash("new program\n", QCryptographicHash::Sha256), true},
             {u"Grüße.txt"_s, 0, QCryptographicHash::hash("", QCryptographicHash::Sha256), false}}};
}

// A control file with any body, signed as the publisher signs.
QByteArray signedBody(const Ed25519Key& key, const QByteArray& body)
{
    return body + "[signature]\ned25519=" + key.sign(body).toBase64() + '\n';
}

ManifestError::Kind refusal(const QByteArray& bytes, const QByteArray& publicKey)
{
    try {
        UpdateManifest::read(bytes, publicKey);
    } catch (const ManifestError& error) {
        return error.kind;
    }
    ADD_FAILURE() << "accepted: " << bytes.toStdString();
    return ManifestError::Kind::Malformed;
}

} // namespace

TEST(UpdateManifest, SignedTextIsReadBackWithThePublicKey)
{
    const Ed25519Key key = Ed25519Key::generate();
    EXPECT_EQ(key.publicKey().size(), Ed25519Key::kPublicKeySize);
    const UpdateManifest manifest = sampleManifest();
    EXPECT_EQ(UpdateManifest::read(manifest.signedText(key), key.publicKey()), manifest);
}

TEST(UpdateManifest, AnyChangedByteOrAnotherKeyIsRefused)
{
    const Ed25519Key key = Ed25519Key::generate();
    const QByteArray text = sampleManifest().signedText(key);
    const qsizetype signatureAt = text.indexOf("[signature]");
    // Every byte the publisher signed, and the signature's own text.
    for (qsizetype at = 0; at < text.size() - 1; ++at) {
        if (at == signatureAt - 1 || (at >= signatureAt && at < signatureAt + 20))
            continue; // the section header itself: that is "unsigned", tried below
        QByteArray changed = text;
        changed[at] = char(changed[at] ^ 0x01);
        if (changed[at] == '\n' || text[at] == '\n')
            continue;
        SCOPED_TRACE(at);
        EXPECT_NE(refusal(changed, key.publicKey()), ManifestError::Kind::Malformed);
    }
    EXPECT_EQ(refusal(text, Ed25519Key::generate().publicKey()), ManifestError::Kind::BadSignature);
    EXPECT_EQ(refusal(text, QByteArray(5, 'k')), ManifestError::Kind::BadSignature);
    EXPECT_EQ(refusal(text + "version=9.0\n", key.publicKey()), ManifestError::Kind::Unsigned);
    EXPECT_EQ(refusal(text.left(signatureAt), key.publicKey()), ManifestError::Kind::Unsigned);
    EXPECT_EQ(refusal(QByteArray(), key.publicKey()), ManifestError::Kind::Unsigned);
}

TEST(UpdateManifest, SignedButMalformedBodiesAreRefused)
{
    const Ed25519Key key = Ed25519Key::generate();
    const QByteArray head = "[update]\nversion=4.1\nrestart=0\nask=0\n";
    const QByteArray hash = QByteArray(64, 'a');
    const auto file = [&](const QByteArray& name) {
        return "[file]\nname=" + name + "\nsize=1\nsha256=" + hash + "\nexecutable=0\n";
    };
    const QList<QByteArray> bodies = {
        "[update]\nrestart=0\nask=0\n",                                // no version
        "[update]\nversion=4.1beta\nrestart=0\nask=0\n",               // not a plain version
        "[update]\nversion=4.1\nask=0\n",                              // no restart
        "[update]\nversion=4.1\nrestart=yes\nask=0\n",                 // flag not 0 or 1
        "version=4.1\n",                                               // outside a section
        head + "[files]\n",                                            // unknown section
        head + file("../pemvaro"),                                     // leads out of the folder
        head + file("bin/pemvaro"),                                    //
        head + file(".bashrc"),                                        // hidden
        head + file("fahrzeug.fdb"),                                   // the user's listings
        head + file("fahrzeug.fdb-wal"),                               //
        head + file("pemvaro.ini"),                                    // the user's configuration
        head + file("ludrick.INF"),                                    //
        head + file("pemvaro") + file("pemvaro"),                      // twice
        head + "[file]\nname=pemvaro\nsize=1\n",                       // no sum
        head + "[file]\nname=pemvaro\nsha256=" + hash + "\n",          // no size
        head + "[file]\nname=pemvaro\nsize=-1\nsha256=" + hash + "\n", //
        head + "[file]\nname=pemvaro\nsize=1\nsha256=abc\n",           // short sum
    };
    for (const QByteArray& body : bodies) {
        SCOPED_TRACE(body.toStdString());
        EXPECT_EQ(refusal(signedBody(key, body), key.publicKey()), ManifestError::Kind::Malformed);
    }
    // What a later publisher may add is passed over.
    const UpdateManifest read = UpdateManifest::read(
        signedBody(key, head + "date=13/12/2026\n" + file("pemvaro") + "mode=0755\n"), key.publicKey());
    EXPECT_EQ(read.version, QVersionNumber(4, 1));
    ASSERT_EQ(read.files.size(), 1);
    EXPECT_EQ(read.files[0].name, u"pemvaro"_s);
}

TEST(Ed25519Key, PrivateKeyFileIsTheOwnersAloneAndNeverOverwritten)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"update-key.pem"_s);
    const Ed25519Key key = Ed25519Key::generate();
    key.writePrivateKey(path);
    struct stat info;
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(Ed25519Key::readPrivateKey(path).publicKey(), key.publicKey());

    EXPECT_THROW(Ed25519Key::generate().writePrivateKey(path), KeyError);
    EXPECT_EQ(Ed25519Key::readPrivateKey(path).publicKey(), key.publicKey());

    QFile other(dir.filePath(u"not-a-key.pem"_s));
    ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    other.write("-----BEGIN PRIVATE KEY-----\nAAAA\n-----END PRIVATE KEY-----\n");
    other.close();
    EXPECT_THROW(Ed25519Key::readPrivateKey(other.fileName()), KeyError);
}
