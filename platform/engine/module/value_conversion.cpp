#include "platform/engine/module/value_conversion.h"

#include <QVariantList>
#include <QVariantMap>

#include <limits>

namespace engine {

namespace {

struct VariantMaker {
    QVariant operator()(std::monostate) const { return {}; }
    QVariant operator()(bool v) const { return v; }
    QVariant operator()(std::int32_t v) const { return int(v); }
    QVariant operator()(std::int64_t v) const { return qlonglong(v); }
    QVariant operator()(double v) const { return v; }
    QVariant operator()(const std::string& v) const { return QString::fromStdString(v); }
    QVariant operator()(const codec::Bytes& v) const
    {
        return QByteArray(reinterpret_cast<const char*>(v.data()), qsizetype(v.size()));
    }
    QVariant operator()(const codec::List& v) const
    {
        QVariantList list;
        list.reserve(qsizetype(v.size()));
        for (const codec::Value& item : v)
            list.append(toVariant(item));
        return list;
    }
    QVariant operator()(const codec::Map& v) const
    {
        QVariantMap map;
        for (const codec::MapEntry& entry : v) {
            if (const std::string* key = entry.key.get<std::string>())
                map.insert(QString::fromStdString(*key), toVariant(entry.value));
        }
        return map;
    }
};

template <class Container>
codec::Map mapFrom(const Container& container)
{
    codec::Map map;
    map.reserve(std::size_t(container.size()));
    for (auto it = container.begin(); it != container.end(); ++it)
        map.push_back({codec::Value(it.key().toStdString()), fromVariant(it.value())});
    return map;
}

}  // namespace

QVariant toVariant(const codec::Value& value)
{
    return std::visit(VariantMaker{}, value.data);
}

codec::Value fromVariant(const QVariant& variant)
{
    if (!variant.isValid())
        return {};
    switch (variant.typeId()) {
    case QMetaType::Nullptr:
        return {};
    case QMetaType::Bool:
        return variant.toBool();
    case QMetaType::Int:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::LongLong:
        return codec::Value::integer(variant.toLongLong());
    case QMetaType::ULong:
    case QMetaType::ULongLong: {
        qulonglong v = variant.toULongLong();
        if (v > qulonglong(std::numeric_limits<qint64>::max()))
            throw UnsupportedValue("unsigned integer too large for the standard encoding");
        return codec::Value::integer(qint64(v));
    }
    case QMetaType::Double:
    case QMetaType::Float:
        return variant.toDouble();
    case QMetaType::QString:
        return variant.toString().toStdString();
    case QMetaType::QByteArray: {
        QByteArray bytes = variant.toByteArray();
        return codec::Bytes(bytes.begin(), bytes.end());
    }
    case QMetaType::QStringList:
    case QMetaType::QVariantList: {
        codec::List list;
        for (const QVariant& item : variant.toList())
            list.push_back(fromVariant(item));
        return list;
    }
    case QMetaType::QVariantMap:
        return mapFrom(variant.toMap());
    case QMetaType::QVariantHash:
        return mapFrom(variant.toHash());
    default:
        throw UnsupportedValue(std::string("no standard encoding for ") + variant.typeName());
    }
}

}  // namespace engine
