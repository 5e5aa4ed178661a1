#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>
#include <stdexcept>

namespace platform {

// A settings file that could not be read or parsed; the message names the file.
class SettingsError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The program's configuration: compiled-in defaults, overridden by a JSON file named by
// `--config FILE` or MIVORA_CONFIG, then by MIVORA_<NAME> environment variables
// (siteOrigin -> MIVORA_SITE_ORIGIN). The embedded default also sets siteOrigin at run
// time once the local service knows its port.
class Settings {
public:
    static Settings& instance();

    // Rebuilds the values from the defaults, the file and the environment.
    // Throws SettingsError when the file is missing, unreadable or not a JSON object.
    void load(const QStringList& arguments);

    QJsonValue value(const QString& name) const;
    QString string(const QString& name) const;
    bool boolean(const QString& name) const;
    int integer(const QString& name) const;
    void set(const QString& name, const QJsonValue& value);

    // The data folder (`--data DIR`, MIVORA_DATA, else the platform's application data
    // location), created with owner-only permissions on first use.
    QString dataDir() const;

    static QJsonObject defaults();
    static QString environmentName(const QString& name);

private:
    Settings();
    QJsonObject values;
    QString dataFolder;
};

}  // namespace platform
