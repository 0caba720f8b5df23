#pragma once
// One upload attempt of a document row: temporary storage credentials and the object name from
// the server, then the hand-off of the whole job to the local upload service. Oss never talks to
// object storage and never reads the file. The credentials live only in this object's memory and
// are never logged.
#include <QObject>
#include <QString>
#include <functional>

class QvrUIFile;
struct HttpReply;

class Oss : public QObject {
    Q_OBJECT
public:
    using Done = std::function<void(bool)>;

    // The addresses of the process's Config.
    Oss(QvrUIFile* file, QObject* parent);
    // base_url: the service API; upload_url: the local upload service; endpoint: object storage.
    Oss(QvrUIFile* file, const QString& base_url, const QString& upload_url, const QString& endpoint,
        QObject* parent);
    ~Oss() override;

    // Asks the server for credentials; done(true) once they are filled in. Bound to this object:
    // nothing is called when it is gone by then.
    void get_sts(Done done);
    // get_sts, then the hand-off; done(true) only when the local service accepted it. No hand-off
    // when the credentials were refused or name no usable bucket and object.
    void upload(Done done);

    // The credential reply: true (fields filled) when it has "code" 0 and "data".
    bool read_sts(const QString& body);
    // A bucket name and object path that storage accepts and that cannot leave the bucket's tree.
    bool target_valid() const;
    // The hand-off request body: twelve text members, indented JSON.
    QByteArray handoff_body() const;

    QvrUIFile* m_file;
    QString m_Endpoint;
    QString m_AccessKeyId;
    QString m_AccessKeySecret;
    QString m_SecurityToken;
    QString m_BucketName;
    QString m_dir;
    QString m_file_name_new;
    QString m_server_filepath;
    QString m_callbackUrl;

private:
    QString m_base_url;
    QString m_upload_url;
    QString m_endpoint;
};
