#pragma once
// config/config.json of the program folder: the server's base URL, the version and the keys the
// later steps need. Each deliverable reads its own instance (MSingleton).
#include <QString>

#include "ConfigDocument.h"
#include "MSingleton.h"
#include "QvrUiExport.h"

class QVRUI_EXPORT Config : public MSingleton<Config> {
public:
    // The program folder's file; a file that is missing, unreadable or holds no settings is
    // reported in a warning box ("找不到文件 " and the path), and the built-in defaults apply.
    Config();
    // That file, without a warning box.
    explicit Config(const QString& path);
    ~Config() override;

    static QString default_path();
    QString path() const { return m_path; }
    bool loaded() const { return !m_doc.empty(); }

    QString get_url() const;
    QString get_version() const;
    // The local upload service ("upload_service_url"), without a trailing "/".
    QString get_upload_service_url() const;
    // The object-storage endpoint the upload service is told to use ("oss_endpoint").
    QString get_oss_endpoint() const;
    // A development server: "dev" anywhere in its address, case-sensitive.
    bool is_dev() const;
    // "Veruzezadirudor " + version, and " - dev" on a development server.
    QString window_title() const;

    const ConfigDocument& document() const { return m_doc; }

private:
    QString m_path;
    ConfigDocument m_doc;
};
