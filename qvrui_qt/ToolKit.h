#pragma once
// JSON and text helpers of the Qt programs. Every JSON text goes through unity's checked parse;
// malformed input gives an empty object or array, never an error.
#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>

#include "QvrUiExport.h"

class QVRUI_EXPORT ToolKit {
public:
    ToolKit() = delete;

    static QJsonObject load_json_buff(const QByteArray& bytes);
    static QJsonObject load_json_buff(const QString& text);  // as Latin-1 bytes ("?" for others)
    static QJsonObject load_json_buff_utf8(const QString& text);
    static QJsonArray load_json_buff_array(const QByteArray& bytes);
    static QJsonArray load_json_buff_array(const QString& text);
    static QJsonArray load_json_buff_array_utf8(const QString& text);
    static QJsonObject load_json_file(const QString& path);
    static QJsonArray load_json_file_array(const QString& path);
    // Compact JSON, non-ASCII characters unescaped.
    static QString json_to_string(const QJsonObject& object);
    // UTF-8, or GBK when the bytes are not valid UTF-8; null gives "".
    static QString GbkToUtf8(const char* bytes);
};
