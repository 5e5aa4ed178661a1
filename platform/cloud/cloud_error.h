#pragma once

#include <QString>
#include <stdexcept>

namespace cloud {

// A failure of the document store or the file store. Repositories map the kind to the
// texts they show; the message is for logs and developers, never shown as is.
class CloudError : public std::runtime_error {
public:
    enum class Kind {
        InvalidArgument,  // a bad path, field path, value or query
        NotFound,         // e.g. an update of a document that does not exist
        Database,         // the document store failed ("database error")
        FileStore,        // the file store failed ("file-store error")
    };

    CloudError(Kind kind, const QString& message)
        : std::runtime_error(message.toStdString()), errorKind(kind), text(message) {}

    Kind kind() const { return errorKind; }
    QString message() const { return text; }
    // "invalid-argument", "not-found", "database error", "file-store error".
    QString kindName() const;

private:
    Kind errorKind;
    QString text;
};

}  // namespace cloud
