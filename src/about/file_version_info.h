#pragma once

#include <QString>

// The product name, version and copyright line of a file's version block.
class TFileVersionInfo {
public:
    // Fills the three values from the version block of the file at FilePath; a value the block
    // does not carry, or every value when the file has no readable block, stays empty.
    void SetVersionInfo(const QString &FilePath);

    QString LegalCopyright() const { return FLegalCopyright; }
    void SetLegalCopyright(const QString &value) { FLegalCopyright = value; }
    QString ProductName() const { return FProductName; }
    void SetProductName(const QString &value) { FProductName = value; }
    QString ProductVersion() const { return FProductVersion; }
    void SetProductVersion(const QString &value) { FProductVersion = value; }

private:
    QString FLegalCopyright;
    QString FProductName;
    QString FProductVersion;
};
