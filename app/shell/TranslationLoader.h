#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

namespace Talvo {

// Keeps one translator for one folder of translation files (one "<locale>.qm" per locale) and installs
// the best file of the folder for a requested locale.
class TranslationLoader : public QObject {
    Q_OBJECT

public:
    explicit TranslationLoader(QString folder, QObject* parent = nullptr);
    ~TranslationLoader() override;

    // Locale names of the folder's translation files, sorted; the default name when there is none.
    QStringList availableLocales() const;
    static QString defaultName();

    // Installs this folder's translation for the locale (the system's when empty): the same name in any
    // letter case, else the first file of the same language, else the first file of the same country.
    bool init(const QString& locale) const;

    // A catalogue file as the loader gives it to its translator: the file's bytes, checked, at the start of
    // a buffer that goes on with TranslationFileChecker::kZerosAfter zero bytes. Empty (size 0) when the file
    // cannot be read whole or the check refuses it.
    struct Catalogue {
        std::vector<uchar> buffer;
        int size = 0; // the file's, as the translator is told
    };
    static Catalogue readCatalogue(const QString& path);

    static QString osLocale();
    static QString osLanguage(const QString& locale);
    static QString osCountry(const QString& locale);

private:
    struct Data;
    std::unique_ptr<Data> d;
};

} // namespace Talvo
