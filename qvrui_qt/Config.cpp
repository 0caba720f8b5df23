/*
 * Wraps a ConfigDocument loaded from a path and turns its strings into QString. The default
 * constructor delegates to the path constructor and then warns in a modal box when nothing loaded.
 */
#include "Config.h"

#include <QMessageBox>

#include "platform/Folders.h"

Config::Config() : Config(default_path())
{
    if (loaded()) return;
    // Plain text so the path shows as written; exec() blocks until OK is pressed.
    QMessageBox box(QMessageBox::Warning, QStringLiteral("警告"), QStringLiteral("找不到文件 ") + m_path, QMessageBox::Ok);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

Config::Config(const QString& path) : m_path(path)
{
    m_doc.load(path.toStdString());
}

Config::~Config() = default;

QString Config::default_path()
{
    return QString::fromStdString(ConfigDocument::pathIn(platform::programDir()));
}

QString Config::get_url() const
{
    return QString::fromStdString(m_doc.httpsServer());
}

QString Config::get_version() const
{
    return QString::fromStdString(m_doc.version());
}

QString Config::get_upload_service_url() const
{
    QString url = QString::fromStdString(m_doc.uploadServiceUrl());
    while (url.endsWith(QLatin1Char('/'))) url.chop(1);
    return url;
}

QString Config::get_oss_endpoint() const
{
    return QString::fromStdString(m_doc.ossEndpoint());
}

bool Config::is_dev() const
{
    // Case-sensitive: an address with "DEV" does not count.
    return get_url().contains(QLatin1String("dev"), Qt::CaseSensitive);
}

QString Config::window_title() const
{
    return QStringLiteral("Veruzezadirudor ") + get_version() + (is_dev() ? QStringLiteral(" - dev") : QString());
}
