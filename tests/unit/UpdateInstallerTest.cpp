#include "update/UpdateInstaller.h"

#include "support/TestFiles.h"

#include <gtest/gtest.h>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QMap>
#include <QTemporaryDir>

#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// Every entry below folder, hidden ones too, with its content: what "untouched" is measured by.

class UpdateInstallerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TestFiles::write(m_dir.filePath(u"pemvaro"_s), "old program");
        TestFiles::write(m_dir.filePath(u"search.html"_s), "old page");
        TestFiles::write(m_dir.filePath(u"fahrzeug.fdb"_s), "the user's listings");
    }

    // Stages the files of version 4.1: a new program, a changed page and a new catalogue.
    UpdateManifest stageNewVersion(UpdateInstaller& installer)
    {
        const QList<std::pair<QString, QByteArray>> files = {
            {u"pemvaro"_s, "new program"}, {u"search.html"_s, "new page"}, {u"default.mo"_s, "new catalogue"}};
        UpdateManifest manifest{QVersionNumber(4, 1), true, false, {}};
        installer.prepareStaging();
        for (const auto& [name, bytes] : files) {
            TestFiles::write(installer.stagedPath(name), bytes);
            manifest.files.append({name, bytes.size(), QCryptographicHash::hash(bytes, QCryptographicHash::Sha256),
                                   name == u"pemvaro"_s});
        }
        return manifest;
    }

    QMap<QString, QByteArray> newVersion() const
    {
        QMap<QString, QByteArray> expected = {{u"pemvaro"_s, "new program"},
                                              {u"search.html"_s, "new page"},
                                              {u"default.mo"_s, "new catalogue"},
                                              {u"fahrzeug.fdb"_s, "the user's listings"},
                                              {u".pemvaro-version"_s, "4.1\n"}};
        return expected;
    }

    QString path() const { return m_dir.path(); }

    QTemporaryDir m_dir;
};

} // namespace

TEST_F(UpdateInstallerTest, InstallReplacesAndAddsTheFilesAndLeavesTheRest)
{
    UpdateInstaller installer(path());
    const UpdateManifest manifest = stageNewVersion(installer);
    for (const UpdateManifest::File& file : manifest.files)
        EXPECT_TRUE(installer.stagedFileMatches(file)) << file.name.toStdString();
    UpdateManifest::File wrong = manifest.files[0];
    wrong.sha256[0] = char(wrong.sha256[0] ^ 1);
    EXPECT_FALSE(installer.stagedFileMatches(wrong));
    wrong = manifest.files[0];
    wrong.size += 1;
    EXPECT_FALSE(installer.stagedFileMatches(wrong));

    installer.install(manifest);
    EXPECT_EQ(TestFiles::contents(path()), newVersion());
    EXPECT_TRUE(QFileInfo(path() + u"/pemvaro"_s).isExecutable());
    EXPECT_FALSE(QFileInfo(path() + u"/default.mo"_s).isExecutable());
    EXPECT_EQ(installer.installedVersion(), QVersionNumber(4, 1));
}

TEST_F(UpdateInstallerTest, DownloadsThatWereNeverCommittedAreRemovedAndTouchNothing)
{
    const QMap<QString, QByteArray> before = TestFiles::contents(path());
    {
        UpdateInstaller installer(path());
        stageNewVersion(installer);
    }
    UpdateInstaller(path()).recover();
    EXPECT_EQ(TestFiles::contents(path()), before);
    EXPECT_TRUE(UpdateInstaller(path()).installedVersion().isNull());
}

TEST_F(UpdateInstallerTest, AFailingReplacementPutsBackWhatWasReplaced)
{
    const QMap<QString, QByteArray> before = TestFiles::contents(path());
    UpdateInstaller installer(path());
    const UpdateManifest manifest = stageNewVersion(installer);
    // The second file cannot be moved in once the first one is: its staged copy is gone.
    installer.setAfterEachReplacement([&](int replaced) {
        if (replaced == 0)
            QFile::remove(installer.stagedPath(u"search.html"_s));
    });
    EXPECT_THROW(installer.install(manifest), InstallError);
    EXPECT_EQ(TestFiles::contents(path()), before);
}

// The process dies after each possible number of replaced files; the next start finds the new version whole.
TEST_F(UpdateInstallerTest, AnInstallationCutShortIsCompletedAtTheNextStart)
{
    // A forked child shares the folder with the test; a re-executed one would make its own.
    GTEST_FLAG_SET(death_test_style, "fast");
    for (int diesAfter = 0; diesAfter < 3; ++diesAfter) {
        SCOPED_TRACE(diesAfter);
        SetUp();
        UpdateInstaller installer(path());
        const UpdateManifest manifest = stageNewVersion(installer);
        installer.setAfterEachReplacement([&](int replaced) {
            if (replaced == diesAfter)
                ::_exit(3);
        });
        EXPECT_EXIT(installer.install(manifest), ::testing::ExitedWithCode(3), "");
        EXPECT_NE(TestFiles::contents(path()), newVersion());

        UpdateInstaller(path()).recover();
        EXPECT_EQ(TestFiles::contents(path()), newVersion());
        QFile::remove(path() + u"/default.mo"_s);
        QFile::remove(path() + u"/.pemvaro-version"_s);
    }
}
