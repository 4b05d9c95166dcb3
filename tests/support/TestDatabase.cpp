/*
 * Creates a test database by running cmake in script mode on the build's CreateDatabase.cmake with
 * the source tree's schema.sql. Each fixture test gets its own fresh file in a temporary folder.
 */
#include "support/TestDatabase.h"

#include <QProcess>
#include <QStringList>

using namespace Qt::StringLiterals;

int runCreateDatabaseStep(const QString& path)
{
    QProcess cmake;
    cmake.start(QStringLiteral(CMAKE_COMMAND_PATH),
                {u"-DSCHEMA="_s + QStringLiteral(PEMVARO_SOURCE_DIR) + u"/src/store/schema.sql"_s,
                 u"-DDATABASE="_s + path, u"-P"_s,
                 QStringLiteral(PEMVARO_SOURCE_DIR) + u"/cmake/CreateDatabase.cmake"_s});
    // A run still going after 60 seconds and a crash both report -1, so only a normal exit with
    // code 0 counts as success.
    if (!cmake.waitForFinished(60000))
        return -1;
    return cmake.exitStatus() == QProcess::NormalExit ? cmake.exitCode() : -1;
}

void createTestDatabase(const QString& path)
{
    ASSERT_EQ(runCreateDatabaseStep(path), 0) << path.toStdString();
}

void FreshDatabaseTest::SetUp()
{
    ASSERT_TRUE(m_dir.isValid());
    m_path = m_dir.filePath(u"fahrzeug.fdb"_s);
    createTestDatabase(m_path);
}
