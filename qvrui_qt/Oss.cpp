/*
 * Gets short-lived storage credentials and an object name from the service API, checks them, and
 * posts them with the file's details as JSON to a local upload service. upload drives the chain.
 * get_sts sends the token, hash and name. read_sts fills the public members from the reply,
 * target_valid checks the bucket and path, and handoff_body builds the POST body. target_valid and
 * handoff_body read what read_sts filled, so their results mean something only after read_sts has
 * succeeded.
 */
#include "Oss.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include "Config.h"
#include "MHttpClient.h"
#include "QvrUIFile.h"
#include "httpapi.h"
#include "platform/JsonFields.h"

namespace {

// Converts each reply field to QString in one place.
QString text(const Json::Value& data, const char* key)
{
    return QString::fromStdString(jsonfields::text(data, key));
}

// Storage bucket names: 3 to 63 lower-case letters, digits and hyphens, not starting or ending with a hyphen.
bool bucketValid(const QString& bucket)
{
    // The expression is compiled once. The first and last characters exclude hyphens and the
    // middle allows 1 to 61 characters, 3 to 63 in all: "ab" fails as too short and "a-b" passes.
    static const QRegularExpression kBucket(QStringLiteral("^[a-z0-9][a-z0-9-]{1,61}[a-z0-9]$"));
    return kBucket.match(bucket).hasMatch();
}

// A relative object key inside the bucket: no leading "/", no "." or ".." segment, no "\" and no
// control characters, at most 1023 bytes.
bool objectValid(const QString& key)
{
    // Length is counted in UTF-8 bytes, not characters, so 400 three-byte characters (1200 bytes)
    // fail.
    if (key.isEmpty() || key.startsWith(QLatin1Char('/')) || key.toUtf8().size() > 1023) return false;
    for (const QChar c : key)
        if (c.unicode() < 0x20 || c.unicode() == 0x7f || c == QLatin1Char('\\')) return false;
    // Only segments that are exactly "." or ".." are refused; "..a" passes, and the empty segments
    // from "a//b" or a trailing "/" pass as well.
    for (const QString& segment : key.split(QLatin1Char('/')))
        if (segment == QLatin1String(".") || segment == QLatin1String("..")) return false;
    return true;
}

}  // namespace

Oss::Oss(QvrUIFile* file, QObject* parent)
    : Oss(file, Config::instance()->get_url(), Config::instance()->get_upload_service_url(),
          Config::instance()->get_oss_endpoint(), parent)
{
}

Oss::Oss(QvrUIFile* file, const QString& base_url, const QString& upload_url, const QString& endpoint,
         QObject* parent)
    : QObject(parent), m_file(file), m_base_url(base_url), m_upload_url(upload_url), m_endpoint(endpoint)
{
}

Oss::~Oss() = default;

bool Oss::read_sts(const QString& body)
{
    // A refused reply returns before any member is assigned, so values from an earlier successful
    // read stay in place.
    const Json::Value rsp = parseApiReply(body.toStdString());
    if (CHECK_API_REPLY(rsp, true) != ApiReply::Ok) return false;
    const Json::Value& data = rsp["data"];
    m_AccessKeyId = text(data, "AccessKeyId");
    m_AccessKeySecret = text(data, "AccessKeySecret");
    // The endpoint comes from the constructor, never from the reply.
    m_Endpoint = m_endpoint;
    m_BucketName = text(data, "buketName");  // the server's spelling
    m_SecurityToken = text(data, "SecurityToken");
    m_dir = text(data, "dir");
    m_file_name_new = text(data, "file_name_new");
    m_callbackUrl = text(data, "callbackUrl");
    // Everything from the first dot of the local name: "a.tar.gz" keeps both suffixes.
    const int dot = m_file->m_display_name.indexOf(QLatin1Char('.'));
    // file_name_new is read afresh just above, so a second call does not add the suffix twice.
    // Example: display name "report.pdf", file_name_new "abc" gives "abc.pdf"; a name without a
    // dot adds nothing.
    if (dot >= 0) m_file_name_new += m_file->m_display_name.mid(dot);
    // No separator is inserted: with dir "u1/" the path is "u1/abc.pdf", and with dir "u1" it is
    // "u1abc.pdf".
    m_server_filepath = m_dir + m_file_name_new;
    return true;
}

bool Oss::target_valid() const
{
    return bucketValid(m_BucketName) && objectValid(m_server_filepath);
}

QByteArray Oss::handoff_body() const
{
    const QJsonObject body{
        {QStringLiteral("m_user_id"), m_file->m_user_id},
        {QStringLiteral("m_Endpoint"), m_Endpoint},
        {QStringLiteral("m_AccessKeyId"), m_AccessKeyId},
        {QStringLiteral("m_AccessKeySecret"), m_AccessKeySecret},
        {QStringLiteral("m_SecurityToken"), m_SecurityToken},
        {QStringLiteral("m_BucketName"), m_BucketName},
        {QStringLiteral("m_server_filepath"), m_server_filepath},
        {QStringLiteral("m_callbackUrl"), m_callbackUrl},
        {QStringLiteral("m_file_name"), m_file->m_display_name},
        {QStringLiteral("m_file_path"), m_file->m_file_path},
        {QStringLiteral("m_file_size"), m_file->m_file_size},
        {QStringLiteral("m_file_hash"), m_file->m_file_hash},
    };
    return QJsonDocument(body).toJson(QJsonDocument::Indented);
}

void Oss::get_sts(Done done)
{
    const MHttpClient::Params params{{QStringLiteral("token"), m_file->m_token},
                                     {QStringLiteral("hash"), m_file->m_file_hash},
                                     {QStringLiteral("filename"), m_file->m_display_name}};
    // The reply is delivered through this object as context. A transport failure gives done(false)
    // without calling read_sts, because && stops at reply.ok.
    MHttpClient::get(this, m_base_url + QStringLiteral("/c2/upload/winOssGet"), params, {},
                     [this, done = std::move(done)](const HttpReply& reply) {
                         done(reply.ok && read_sts(reply.body));
                     });
}

void Oss::upload(Done done)
{
    // Each failure path calls done exactly once and returns, so no hand-off follows a false.
    get_sts([this, done = std::move(done)](bool ok) {
        if (!ok) {
            qWarning("upload of %s: no storage credentials, not handed off", qUtf8Printable(m_file->m_display_name));
            return done(false);
        }
        if (!target_valid()) {
            qWarning("upload of %s: the server named an unusable bucket or object, not handed off",
                     qUtf8Printable(m_file->m_display_name));
            return done(false);
        }
        // The service's acceptance is judged only by reply.ok. This last callback captures done
        // but not this.
        MHttpClient::post(this, m_upload_url + QStringLiteral("/upload"), {},
                          {{QStringLiteral("Content-Type"), QStringLiteral("application/json")}},
                          QString::fromUtf8(handoff_body()), [done](const HttpReply& reply) { done(reply.ok); });
    });
}
