#pragma once

#include <QString>

#include <stdexcept>

namespace tmu {

// A failure carrying the text the user reads.
class TmuError : public std::runtime_error {
public:
    explicit TmuError(const QString &text)
        : std::runtime_error(text.toStdString())
        , text_(text)
    {
    }
    const QString &text() const { return text_; }

private:
    QString text_;
};

// The project file could not be read.
class LoadError : public TmuError {
public:
    using TmuError::TmuError;
};

// The project file is not there.
class FileNotFoundError : public LoadError {
public:
    using LoadError::LoadError;
};

// A project file (or another file of ours) could not be written.
class WriteError : public TmuError {
public:
    using TmuError::TmuError;
};

// Save was asked for a document that has no location yet.
class NeedsSaveAs : public std::exception {
public:
    const char *what() const noexcept override { return "NeedsSaveAs"; }
};

} // namespace tmu
