#pragma once

#include "VidPidType.h"

#include <QJsonObject>
#include <QString>
#include <QVariantMap>

#include <vector>

// The package description as plain values, built by the package reader on request.

// One variant of a chip: the USB identities it applies to, the version it brings and its update
// parameters. `json` is the object the variant was read from (the chip object itself for a chip without
// a variant list); the engine's task description is built on it.
struct PackageChipVariant {
    QString subGroup;
    QString firmwareVersion; // null when the description has none
    std::vector<Talvo::VidPidType> config; // document order, duplicates kept
    QVariantMap update;
    QJsonObject json;
};

struct PackageChip {
    QString group;
    std::vector<PackageChipVariant> variants;
};

struct PackageRecord {
    QString unixType;
    std::vector<PackageChip> chips;
    QJsonObject root;
};
