#include "platform/system/settings.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcessEnvironment>
#include <QStandardPaths>

namespace platform {

namespace {

QString argumentAfter(const QStringList& arguments, const QString& flag)
{
    const qsizetype at = arguments.indexOf(flag);
    if (at >= 0 && at + 1 < arguments.size())
        return arguments.at(at + 1);
    const QString prefix = flag + QLatin1Char('=');
    for (const QString& argument : arguments) {
        if (argument.startsWith(prefix))
            return argument.mid(prefix.size());
    }
    return {};
}

QJsonValue fromEnvironment(const QString& text, const QJsonValue& fallback)
{
    switch (fallback.type()) {
    case QJsonValue::Bool:
        return text == QLatin1String("1") || text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
    case QJsonValue::Double: {
        bool ok = false;
        const double number = text.toDouble(&ok);
        return ok ? QJsonValue(number) : fallback;
    }
    default:
        return text;
    }
}

}  // namespace

Settings& Settings::instance()
{
    static Settings settings;
    return settings;
}

Settings::Settings()
    : values(defaults())
{
}

QJsonObject Settings::defaults()
{
    return {
        // An empty origin means the embedded default: the local service of this data folder
        // fills it in. With the embedded backend, the address of a running local service
        // joins that service instead.
        {"siteOrigin", QString()},
        {"cloudBackend", QStringLiteral("embedded")},
        {"cloudApiKey", QString()},
        {"cloudAppId", QString()},
        {"cloudMessagingSenderId", QString()},
        {"cloudProjectId", QStringLiteral("mivora-local")},
        {"cloudAuthDomain", QString()},
        {"cloudStorageBucket", QString()},
        {"cloudMeasurementId", QString()},
        // With cloudBackend "network": other servers of the cloud's APIs (emulators, a
        // mivora-service); empty for the cloud's own addresses.
        {"cloudIdentityEndpoint", QString()},
        {"cloudDocumentsEndpoint", QString()},
        {"cloudStorageEndpoint", QString()},
        {"localServicePort", 0},
        // Keeps this program's remembered sign-in apart from other programs' on the same
        // data folder (letters, digits, "-", "_"); empty for the folder's usual one.
        {"signInProfile", QString()},
        {"googleDesktopSignInEnabled", false},
        {"googleDesktopClientId", QString()},
        {"googleDesktopClientSecret", QString()},
        {"googleAuthorizationEndpoint", QStringLiteral("https://accounts.google.com/o/oauth2/v2/auth")},
        {"googleTokenEndpoint", QStringLiteral("https://oauth2.googleapis.com/token")},
        {"updateFeedUrl", QString()},
        {"updateCheckIntervalSeconds", 21600},
        {"supportedLocales", QJsonArray{QStringLiteral("en"), QStringLiteral("ka")}},
        {"fallbackLocale", QStringLiteral("en")},
        {"translationsFolder", QStringLiteral("assets/translations")},
        {"windowMinWidth", 880},
        {"windowMinHeight", 600},
        {"windowTitle", QStringLiteral("Mivora")},
    };
}

QString Settings::environmentName(const QString& name)
{
    QString out = QStringLiteral("MIVORA_");
    for (const QChar c : name) {
        if (c.isUpper())
            out += QLatin1Char('_');
        out += c.toUpper();
    }
    return out;
}

void Settings::load(const QStringList& arguments)
{
    values = defaults();
    const QProcessEnvironment env = QProcessEnvironment::systemEnvironment();

    QString file = argumentAfter(arguments, QStringLiteral("--config"));
    if (file.isEmpty())
        file = env.value(QStringLiteral("MIVORA_CONFIG"));
    if (!file.isEmpty()) {
        QFile in(file);
        if (!in.open(QIODevice::ReadOnly))
            throw SettingsError("cannot read settings file " + file.toStdString() + ": "
                                + in.errorString().toStdString());
        QJsonParseError error{};
        const QJsonDocument doc = QJsonDocument::fromJson(in.readAll(), &error);
        if (error.error != QJsonParseError::NoError || !doc.isObject())
            throw SettingsError("settings file " + file.toStdString() + " is not a JSON object"
                                + (error.error != QJsonParseError::NoError
                                       ? ": " + error.errorString().toStdString()
                                       : std::string()));
        const QJsonObject overrides = doc.object();
        for (auto it = overrides.begin(); it != overrides.end(); ++it)
            values.insert(it.key(), it.value());
    }

    for (auto it = values.begin(); it != values.end(); ++it) {
        const QString fromEnv = env.value(environmentName(it.key()));
        if (!fromEnv.isNull())
            it.value() = fromEnvironment(fromEnv, it.value());
    }

    dataFolder = argumentAfter(arguments, QStringLiteral("--data"));
    if (dataFolder.isEmpty())
        dataFolder = env.value(QStringLiteral("MIVORA_DATA"));
}

QJsonValue Settings::value(const QString& name) const { return values.value(name); }
QString Settings::string(const QString& name) const { return values.value(name).toString(); }
bool Settings::boolean(const QString& name) const { return values.value(name).toBool(); }
int Settings::integer(const QString& name) const { return values.value(name).toInt(); }
void Settings::set(const QString& name, const QJsonValue& value) { values.insert(name, value); }

QString Settings::dataDir() const
{
    QString folder = dataFolder;
    if (folder.isEmpty())
        folder = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/mivora");
    QDir().mkpath(folder);
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return QDir(folder).absolutePath();
}

}  // namespace platform
