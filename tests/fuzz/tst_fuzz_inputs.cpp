// The inputs kept from fuzzing, replayed through the targets libFuzzer drives: each once
// crashed a decoder or tripped a sanitizer, or is a well-formed message the fuzzer starts
// from. A decoder that regresses fails here without a clang build.
#include "platform/cloud/grpc/grpc_documents.h"
#include "platform/cloud/grpc/wire_values.h"
#include "tests/fuzz/fuzz_targets.h"

#include <QtTest>
#include <google/firestore/v1/firestore.pb.h>

namespace v1 = google::firestore::v1;

using Target = void (*)(QByteArrayView);
Q_DECLARE_METATYPE(Target)

namespace {

// The request bytes as the document requests' target takes them: which request, then it.
template<typename Request>
QByteArray requestInput(char kind, const Request& request)
{
    return kind + QByteArray::fromStdString(request.SerializeAsString());
}

}  // namespace

class TestFuzzInputs : public QObject {
    Q_OBJECT

private slots:
    void keptInputs_data();
    void keptInputs();
    void deepFieldPaths_data();
    void deepFieldPaths();
};

void TestFuzzInputs::keptInputs_data()
{
    QTest::addColumn<Target>("target");
    QTest::addColumn<QByteArray>("input");
    const QList<std::pair<QString, Target>> targets{{QStringLiteral("document_requests"), fuzz::documentRequests},
                                                    {QStringLiteral("room_frames"), fuzz::roomFrames},
                                                    {QStringLiteral("service_address"), fuzz::serviceAddress},
                                                    {QStringLiteral("http_head"), fuzz::httpHead}};
    const QDir inputs(qEnvironmentVariable("MIVORA_FUZZ_INPUTS"));
    for (const auto& [name, target] : targets) {
        const QFileInfoList files = QDir(inputs.filePath(name)).entryInfoList(QDir::Files, QDir::Name);
        QVERIFY2(!files.isEmpty(), qPrintable(QStringLiteral("no inputs kept for %1 in %2").arg(name, inputs.path())));
        for (const QFileInfo& file : files) {
            QFile content(file.filePath());
            QVERIFY(content.open(QIODevice::ReadOnly));
            QTest::newRow(qPrintable(name + u'/' + file.fileName())) << target << content.readAll();
        }
    }
}

void TestFuzzInputs::keptInputs()
{
    QFETCH(Target, target);
    QFETCH(QByteArray, input);
    target(input);
}

// Found by fuzzing: a field path of 100,000 names (a request of 200 KB) was taken apart
// name by name and its value put in place by a recursion as deep, which ran out of stack.
// Made here rather than kept as a file of that size.
void TestFuzzInputs::deepFieldPaths_data()
{
    QTest::addColumn<QByteArray>("input");
    const cloud::wire::DatabaseNames names(cloud::localProjectId);
    std::string path = "a";
    for (int i = 1; i < 100'000; ++i)
        path += ".a";

    v1::CommitRequest masked;
    v1::Write* update = masked.add_writes();
    update->mutable_update()->set_name(names.documentName({"notes", "n1"}));
    update->mutable_update_mask()->add_field_paths(path);
    update->mutable_current_document()->set_exists(true);
    QTest::newRow("an update's field mask") << requestInput(0, masked);

    v1::CommitRequest transformed;
    v1::Write* set = transformed.add_writes();
    set->mutable_update()->set_name(names.documentName({"notes", "n1"}));
    auto* transform = set->add_update_transforms();
    transform->set_field_path(path);
    transform->set_set_to_server_value(v1::DocumentTransform::FieldTransform::REQUEST_TIME);
    QTest::newRow("a set's server time") << requestInput(0, transformed);

    v1::RunQueryRequest query;
    query.set_parent(names.documentName({}));
    query.mutable_structured_query()->add_from()->set_collection_id("notes");
    query.mutable_structured_query()->add_order_by()->mutable_field()->set_field_path(path);
    QTest::newRow("a query's order") << requestInput(2, query);
}

void TestFuzzInputs::deepFieldPaths()
{
    QFETCH(QByteArray, input);
    fuzz::documentRequests(input);
}

QTEST_GUILESS_MAIN(TestFuzzInputs)
#include "tst_fuzz_inputs.moc"
