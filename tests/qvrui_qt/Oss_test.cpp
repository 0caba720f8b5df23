// The upload credentials as the row reads them, and the hand-off body they make.
#include "Oss.h"

#include <QJsonDocument>
#include <QJsonObject>

#include "Config.h"
#include "QtTestSupport.h"
#include "QvrUIFile.h"
#include "TestHome.h"

namespace {

// Each test gets a Config read from a file under a fresh test home and a QvrUIFile row built on it
// with user id "42". Members are built in declaration order, so the application exists before the
// row, and the row is destroyed before the Config it was given.
class UploadCredentials : public ::testing::Test {
protected:
    void SetUp() override
    {
        TestHome::writeFile(home / "config.json", R"({"https_server":"http://127.0.0.1:1"})");
        config = std::make_unique<Config>(QString::fromStdString((home / "config.json").string()));
        row = std::make_unique<QvrUIFile>(*config, QStringLiteral("tok"), QStringLiteral("42"), QString(), nullptr);
        // The path, size and hash are set by hand as the fields an upload reads; handoff_body
        // later reports m_file_size as the string "0" set here.
        row->m_file_path = QStringLiteral("/home/u/a.pdf");
        row->m_file_size = QStringLiteral("0");
        row->m_file_hash = QStringLiteral("d41d8cd98f00b204e9800998ecf8427e");
    }

    // Every Oss here gets the same endpoint and empty strings for its other two texts; the
    // validity test sets bucket and object directly, so it needs no reply at all.
    Oss oss() { return Oss(row.get(), QString(), QString(), QStringLiteral("oss.example:9000"), nullptr); }

    QApplication& app = testApp();
    TestHome home;
    std::unique_ptr<Config> config;
    std::unique_ptr<QvrUIFile> row;
};

// The object name is dir, then file_name_new, then the display name from its first dot on:
// "a.tar.gz" under "print/" with new name "n" gives "print/n.tar.gz", "noext" gives "print/n", and
// the dir is joined as given.
TEST_F(UploadCredentials, TheObjectNameKeepsEverythingFromTheFirstDotOfTheFileName)
{
    const struct {
        const char* name;
        const char* dir;
        const char* object;
    } cases[] = {{"a.pdf", "print/", "print/n.pdf"},
                 {"a.tar.gz", "print/", "print/n.tar.gz"},
                 {".profile", "print/", "print/n.profile"},
                 {"noext", "print/", "print/n"},
                 {"a.pdf", "print", "printn.pdf"}};  // no separator is added
    for (const auto& c : cases) {
        row->m_display_name = QString::fromUtf8(c.name);
        // A fresh Oss per case, so no field from an earlier reply carries over.
        Oss o(row.get(), QString(), QString(), QStringLiteral("oss.example:9000"), nullptr);
        const QString body = QStringLiteral(R"({"code":0,"data":{"dir":"%1","file_name_new":"n"}})").arg(c.dir);
        ASSERT_TRUE(o.read_sts(body)) << c.name;
        EXPECT_EQ(o.m_server_filepath, QString::fromUtf8(c.object)) << c.name;
        EXPECT_EQ(o.m_Endpoint, QStringLiteral("oss.example:9000"));
    }
}

// Each body lacks something acceptance needs: data, a zero code, a numeric code, or JSON at all.
// Even m_Endpoint stays empty although the constructor got "e", so the endpoint is only taken over
// once a reply is accepted.
TEST_F(UploadCredentials, ARefusedReplyFillsNothing)
{
    row->m_display_name = QStringLiteral("a.pdf");
    for (const char* body : {R"({"code":0})", R"({"code":1,"data":{"buketName":"b"}})", R"({"data":{}})",
                             R"({"code":"0","data":{"buketName":"b"}})", "<html>", ""}) {
        Oss o(row.get(), QString(), QString(), QStringLiteral("e"), nullptr);
        EXPECT_FALSE(o.read_sts(QString::fromUtf8(body))) << body;
        EXPECT_TRUE(o.m_BucketName.isEmpty() && o.m_Endpoint.isEmpty() && o.m_server_filepath.isEmpty()) << body;
    }
}

// Members the reply left out, such as the secret and the token, still appear as empty strings, and
// the indented body opens with m_AccessKeyId.
TEST_F(UploadCredentials, TheHandOffCarriesTwelveTextMembersEvenWhenTheServerLeftSomeOut)
{
    row->m_display_name = QStringLiteral("a.pdf");
    Oss o(row.get(), QString(), QString(), QStringLiteral("oss.example:9000"), nullptr);
    ASSERT_TRUE(o.read_sts(QStringLiteral(
        R"({"code":0,"data":{"AccessKeyId":"id","buketName":"qvr-docs","dir":"p/","file_name_new":"n"}})")));
    const QByteArray body = o.handoff_body();
    const QJsonObject json = QJsonDocument::fromJson(body).object();
    ASSERT_EQ(json.size(), 12);
    for (auto it = json.begin(); it != json.end(); ++it) EXPECT_TRUE(it.value().isString()) << it.key().toStdString();
    EXPECT_EQ(json[QStringLiteral("m_AccessKeySecret")].toString(), QString());
    EXPECT_EQ(json[QStringLiteral("m_SecurityToken")].toString(), QString());
    EXPECT_EQ(json[QStringLiteral("m_file_size")].toString(), QStringLiteral("0"));
    EXPECT_EQ(json[QStringLiteral("m_server_filepath")].toString(), QStringLiteral("p/n.pdf"));
    EXPECT_EQ(json[QStringLiteral("m_user_id")].toString(), QStringLiteral("42"));
    EXPECT_TRUE(body.startsWith("{\n    \"m_AccessKeyId\": \"id\",\n"));
    EXPECT_TRUE(body.endsWith("}\n"));
}

// The cases refuse an empty, upper-case, two-letter or hyphen-led bucket, and an object that is
// empty, absolute, has . or .. segments, a backslash or a line break.
TEST_F(UploadCredentials, OnlyABucketAndAnObjectInsideItAreHandedOff)
{
    const struct {
        const char* bucket;
        const char* object;
        bool valid;
    } cases[] = {{"qvr-print-docs", "print/2026/a.pdf", true},
                 {"", "print/a.pdf", false},
                 {"Upper", "print/a.pdf", false},
                 {"ab", "print/a.pdf", false},
                 {"-bucket", "print/a.pdf", false},
                 {"qvr-print-docs", "", false},
                 {"qvr-print-docs", "/etc/passwd", false},
                 {"qvr-print-docs", "print/../../a", false},
                 {"qvr-print-docs", "print/./a", false},
                 {"qvr-print-docs", "print\\a", false},
                 {"qvr-print-docs", "print/a\nb", false}};
    for (const auto& c : cases) {
        Oss o = oss();
        o.m_BucketName = QString::fromUtf8(c.bucket);
        o.m_server_filepath = QString::fromUtf8(c.object);
        EXPECT_EQ(o.target_valid(), c.valid) << c.bucket << " " << c.object;
    }
}

}  // namespace
