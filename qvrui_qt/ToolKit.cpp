/*
 * Parses JSON text with the jsonfields parser and converts the resulting Json::Value tree into
 * Qt's JSON types. The loaders for bytes, strings and files are built on that. A parse failure, an
 * unreadable file or a top-level value of the other kind yields an empty object or array.
 */
#include "ToolKit.h"

#include <QFile>
#include <QJsonDocument>

#include "platform/JsonFields.h"
#include "platform/TextCodec.h"

namespace {

QJsonValue toQt(const Json::Value& v)
{
    switch (v.type()) {
        case Json::nullValue:
            return QJsonValue(QJsonValue::Null);
        case Json::intValue:
            return QJsonValue(static_cast<qint64>(v.asInt64()));
        case Json::uintValue:
            // QJsonValue has no unsigned integer constructor, so unsigned values go through double
            // and lose precision above 2^53.
            return QJsonValue(static_cast<double>(v.asUInt64()));
        case Json::realValue:
            return QJsonValue(v.asDouble());
        case Json::stringValue:
            return QJsonValue(QString::fromStdString(v.asString()));
        case Json::booleanValue:
            return QJsonValue(v.asBool());
        case Json::arrayValue: {
            QJsonArray array;
            for (const auto& item : v) array.append(toQt(item));
            return array;
        }
        case Json::objectValue: {
            QJsonObject object;
            for (auto it = v.begin(); it != v.end(); ++it) object.insert(QString::fromStdString(it.name()), toQt(*it));
            return object;
        }
    }
    return QJsonValue();
}

QJsonValue parsed(const QByteArray& bytes)
{
    Json::Value doc;
    // A failed parse returns an undefined value, which toObject() and toArray() turn into an empty
    // container.
    if (!jsonfields::parse(std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())), doc)) return {};
    return toQt(doc);
}

QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    // A file that cannot be opened gives empty bytes, which fail to parse and so yield an empty
    // result.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

}  // namespace

QJsonObject ToolKit::load_json_buff(const QByteArray& bytes)
{
    return parsed(bytes).toObject();
}

QJsonObject ToolKit::load_json_buff(const QString& text)
{
    return load_json_buff(text.toLatin1());
}

QJsonObject ToolKit::load_json_buff_utf8(const QString& text)
{
    return load_json_buff(text.toUtf8());
}

QJsonArray ToolKit::load_json_buff_array(const QByteArray& bytes)
{
    return parsed(bytes).toArray();
}

QJsonArray ToolKit::load_json_buff_array(const QString& text)
{
    return load_json_buff_array(text.toLatin1());
}

QJsonArray ToolKit::load_json_buff_array_utf8(const QString& text)
{
    return load_json_buff_array(text.toUtf8());
}

QJsonObject ToolKit::load_json_file(const QString& path)
{
    return load_json_buff(fileBytes(path));
}

QJsonArray ToolKit::load_json_file_array(const QString& path)
{
    return load_json_buff_array(fileBytes(path));
}

QString ToolKit::json_to_string(const QJsonObject& object)
{
    // toJson produces UTF-8 bytes, decoded back into a QString here.
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

QString ToolKit::GbkToUtf8(const char* bytes)
{
    return bytes ? QString::fromStdString(platform::utf8OrGbkToUtf8(bytes)) : QString();
}
