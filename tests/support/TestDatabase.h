#pragma once

#include <gtest/gtest.h>
#include <QString>
#include <QTemporaryDir>

// Creates a fresh listing database at `path` the way the build does (the schema script run by
// cmake), so tests work on exactly the file a user gets. Fails the current test on error.
void createTestDatabase(const QString& path);

// Runs the build's database step for `path`; returns cmake's exit code.
int runCreateDatabaseStep(const QString& path);

// A test with a fresh listing database of its own in a temporary folder.
class FreshDatabaseTest : public ::testing::Test
{
protected:
    void SetUp() override;

    QTemporaryDir m_dir;
    QString m_path; // fahrzeug.fdb in m_dir
};
