/*
 * Keeps the job's settings in one of two stores. The INI store puts every key under the
 * [Quillmarch] group and syncs its QSettings on each read, write and check, so the file on disk is
 * read again before every lookup and written after every change. checkJobFile probes the file with
 * QFile for existence and readability before asking QSettings about its format and groups. The
 * memory store is a plain map with the caller's fallback for missing keys.
 */
#include "settings/settings_stores.h"

#include <QFile>
#include <QSettings>
#include <QString>
#include <QStringList>
#include <QVariant>

namespace qm::app {

namespace {

constexpr char kApplication[] = "Varnhold";
constexpr char kSection[] = "Quillmarch";

// Places a key in the group: "x" becomes "Quillmarch/x".
QString sectionKey(const std::string& key) {
    return QString::fromLatin1(kSection) + QLatin1Char('/') + QString::fromStdString(key);
}

}  // namespace

// The name goes in as QSettings's organization with no application name, which makes the file
// Varnhold.ini in the user's configuration folder.
IniSettingsStore::IniSettingsStore()
    : settings_(
          std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope, QString::fromLatin1(kApplication))) {}

IniSettingsStore::IniSettingsStore(const std::string& filePath)
    : settings_(std::make_unique<QSettings>(QString::fromStdString(filePath), QSettings::IniFormat)) {}

IniSettingsStore::~IniSettingsStore() = default;

std::string IniSettingsStore::read(const std::string& key, const std::string& fallback) const {
    // No cache: what another running copy wrote since is read from the file.
    settings_->sync();
    const QVariant value = settings_->value(sectionKey(key));
    // Only a key that is absent gives the fallback; a value stored as empty text is valid and
    // comes back as "".
    if (!value.isValid()) return fallback;
    // A value typed into the file by hand with unquoted commas comes back as a list.
    if (value.typeId() == QMetaType::QStringList) return value.toStringList().join(QStringLiteral(", ")).toStdString();
    return value.toString().toStdString();
}

void IniSettingsStore::write(const std::string& key, const std::string& value) {
    settings_->setValue(sectionKey(key), QString::fromStdString(value));
    settings_->sync();
}

std::string IniSettingsStore::filePath() const { return settings_->fileName().toStdString(); }

// The checks run in this order so that each fault names the first thing wrong; the QFile probe
// runs first because it carries the system's error text, which QSettings's AccessError does not.
Status IniSettingsStore::checkJobFile() const {
    const std::string file = "The settings file \"" + filePath() + "\"";
    QFile probe(settings_->fileName());
    if (!probe.exists()) return fault(file + " does not exist.");
    if (!probe.open(QIODevice::ReadOnly))
        return fault(file + " cannot be read: " + probe.errorString().toStdString() + ".");
    settings_->sync();
    // status() reflects the sync just made, so it describes the file as it is now.
    if (settings_->status() == QSettings::AccessError) return fault(file + " cannot be read.");
    if (settings_->status() == QSettings::FormatError)
        return fault(file + " is not a settings file: it is not in Qt's INI format.");
    if (!settings_->childGroups().contains(QString::fromLatin1(kSection)))
        return fault(file + " holds no [" + kSection + "] section, so it holds no job.");
    return {};
}

// A key written with an empty value is kept and returned in place of the fallback.
std::string MemorySettingsStore::read(const std::string& key, const std::string& fallback) const {
    auto it = values_.find(key);
    return it == values_.end() ? fallback : it->second;
}

void MemorySettingsStore::write(const std::string& key, const std::string& value) { values_[key] = value; }

}  // namespace qm::app
