#include "services/TextCleanup.h"

#include <gtest/gtest.h>
#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include <vector>

using namespace Qt::StringLiterals;

namespace {

struct ToolRun
{
    int exitCode = -1;
    QByteArray output;
    QByteArray errors;
};

ToolRun runTool(const QStringList& arguments, const QString& outputFile = {})
{
    QProcess process;
    if (!outputFile.isEmpty())
        process.setStandardOutputFile(outputFile);
    process.start(QStringLiteral(PEMVARO_PROGRAM_DIR "/pemvaro-tool"), arguments);
    ToolRun run;
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit)
        return run;
    run.exitCode = process.exitCode();
    run.output = process.readAllStandardOutput();
    run.errors = process.readAllStandardError();
    return run;
}

QString fixture(const char* name)
{
    return QStringLiteral(PEMVARO_SOURCE_DIR "/tests/data/cleanup/") + QLatin1StringView(name);
}

} // namespace

TEST(PemvaroTool, CleanPrintsThePageAsTheScannersReadIt)
{
    const ToolRun run = runTool({u"clean"_s, fixture("listing-row.html")});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.errors, QByteArray());
    EXPECT_EQ(run.output, QByteArray("<tr class=\"listing\">  "
                                     " <td class=\"title\">VW Golf \"Comfortline\" &amp; Navi</td>  "
                                     " <td class=\"price\">12.500 &euro;</td>  "
                                     " <td class=\"place\">M\xFCnchen, Stra&szlig;e \xFC"
                                     "ber Gr\xFCn</td>  "
                                     "</tr>  "));
}

TEST(PemvaroTool, CleanPassesEveryByteValueThrough)
{
    QTemporaryDir directory;
    ASSERT_TRUE(directory.isValid());
    QByteArray page;
    for (int c = 0; c < 256; ++c)
        page.append(static_cast<char>(c)).append("&nbsp;");
    const QString path = directory.filePath(u"page.html"_s);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(page), page.size());
    file.close();

    QByteArray expected = page;
    cleanPageText(expected);
    const ToolRun run = runTool({u"clean"_s, path});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.output, expected);
}

TEST(PemvaroTool, FailuresAndBadUsageSayWhy)
{
    QTemporaryDir directory;
    ASSERT_TRUE(directory.isValid());
    const QString missing = directory.filePath(u"missing.html"_s);
    struct Case
    {
        QStringList arguments;
        int exitCode;
        QByteArray message;
    };
    const std::vector<Case> cases = {
        {{u"clean"_s, missing}, 1, missing.toLocal8Bit()},
        {{u"clean"_s, directory.path()}, 1, "cannot read"},
        {{}, 2, "usage: pemvaro-tool COMMAND"},
        {{u"clean"_s}, 2, "usage: pemvaro-tool clean FILE"},
        {{u"clean"_s, missing, missing}, 2, "usage: pemvaro-tool clean FILE"},
        {{u"polish"_s}, 2, "unknown command \"polish\""},
    };
    for (const Case& c : cases) {
        const ToolRun run = runTool(c.arguments);
        const std::string call = c.arguments.join(u' ').toStdString();
        EXPECT_EQ(run.exitCode, c.exitCode) << call;
        EXPECT_TRUE(run.errors.contains(c.message)) << call << ": " << run.errors.toStdString();
        EXPECT_EQ(run.output, QByteArray()) << call;
    }
}

TEST(PemvaroTool, CleanReportsOutputThatCouldNotBeWritten)
{
    if (!QFile::exists(u"/dev/full"_s))
        GTEST_SKIP() << "no /dev/full here";
    const ToolRun run = runTool({u"clean"_s, fixture("listing-row.html")}, u"/dev/full"_s);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.errors.contains("cannot write")) << run.errors.toStdString();
}

TEST(PemvaroTool, HelpGoesToStandardOutput)
{
    const ToolRun run = runTool({u"--help"_s});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_TRUE(run.output.contains("clean FILE"));
    EXPECT_EQ(run.errors, QByteArray());
}
