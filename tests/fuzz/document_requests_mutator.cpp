// Random changes to a request's bytes mostly break its nested lengths, and the protocol's
// parser refuses it before any of the service's decoders sees it. Most changes made here go
// to one field of the parsed request instead (a text, a number, a list's length, whether a
// message is there), so that the result is still a request; libFuzzer's own byte changes
// make the rest.

#include <google/firestore/v1/firestore.pb.h>
#include <google/protobuf/stubs/logging.h>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <type_traits>
#include <vector>

// libFuzzer supplies this function: it changes the bytes in place and returns their new size, at
// most maxSize.
extern "C" std::size_t LLVMFuzzerMutate(std::uint8_t* data, std::size_t size, std::size_t maxSize);

namespace {

namespace pb = google::protobuf;
namespace v1 = google::firestore::v1;
using Field = pb::FieldDescriptor;

// The requests by the first byte, as fuzz::documentRequests reads them; none for the
// field path, which is plain text.
std::unique_ptr<pb::Message> requestOfKind(std::uint8_t kind)
{
    // A first byte of 7 gives 2, a RunQueryRequest; 4 or 9 gives null, which sends the input to
    // plain byte changes.
    switch (kind % 5) {
    case 0:
        return std::make_unique<v1::CommitRequest>();
    case 1:
        return std::make_unique<v1::BatchGetDocumentsRequest>();
    case 2:
        return std::make_unique<v1::RunQueryRequest>();
    case 3:
        return std::make_unique<v1::ListenRequest>();
    default:
        return nullptr;
    }
}

// One field of a message inside the request: an element of a list (index >= 0), or the
// field or list itself (index -1).
struct Place {
    pb::Message* message;
    const Field* field;
    int index;
};

// Walks the message depth first and lists what can be changed. The places point into the request,
// so they hold only until its structure changes; the mutator applies just one of them. A list of
// two texts gives three places, with indexes 0, 1 and -1.
void collectPlaces(pb::Message& message, std::vector<Place>& places)
{
    const pb::Reflection* reflection = message.GetReflection();
    const pb::Descriptor* descriptor = message.GetDescriptor();
    for (int i = 0; i < descriptor->field_count(); ++i) {
        const Field* field = descriptor->field(i);
        const bool isMessage = field->cpp_type() == Field::CPPTYPE_MESSAGE;
        if (field->is_repeated()) {
            for (int j = 0; j < reflection->FieldSize(message, field); ++j) {
                if (isMessage)
                    collectPlaces(*reflection->MutableRepeatedMessage(&message, field, j), places);
                places.push_back({&message, field, j});
            }
        } else if (isMessage && reflection->HasField(message, field)) {
            // MutableMessage would create a missing message, so only those present are entered.
            // This also ends the walk for message types that can contain themselves.
            collectPlaces(*reflection->MutableMessage(&message, field), places);
        }
        // Unset fields are listed too, so a mutation can set them; setting one member of a oneof
        // clears the member that was set before.
        places.push_back({&message, field, -1});
    }
}

class Mutation {
public:
    Mutation(unsigned seed, std::size_t maxTextBytes) : random(seed), maxTextBytes(maxTextBytes) {}

    void apply(const Place& place)
    {
        pb::Message& message = *place.message;
        const pb::Reflection* reflection = message.GetReflection();
        const Field* field = place.field;
        // The list itself was chosen, so it gains an element. Elements of scalar lists go on to
        // changeScalar, so they are changed in place rather than removed.
        if (field->is_repeated() && place.index < 0) {
            grow(message, field);
        } else if (field->is_repeated() && field->cpp_type() == Field::CPPTYPE_MESSAGE) {
            // A list's element leaves; its own fields are places of their own.
            reflection->SwapElements(&message, field, place.index, reflection->FieldSize(message, field) - 1);
            // The swap has put the chosen element last, where RemoveLast takes it: dropping index
            // 0 of [a, b, c] leaves [c, b].
            reflection->RemoveLast(&message, field);
        } else if (field->cpp_type() == Field::CPPTYPE_MESSAGE) {
            // Presence is toggled: a message that is there goes with all its contents, a missing
            // one appears empty.
            if (reflection->HasField(message, field))
                reflection->ClearField(&message, field);
            else
                reflection->MutableMessage(&message, field);
        } else {
            changeScalar(message, field, place.index);
        }
    }

private:
    void grow(pb::Message& message, const Field* field)
    {
        const pb::Reflection* reflection = message.GetReflection();
        if (field->cpp_type() == Field::CPPTYPE_MESSAGE) {
            pb::Message* added = reflection->AddMessage(&message, field);
            // The size counts the new element, so the index drawn below stays off it: with size 4,
            // random() % 3 picks 0 to 2 while the new one is at 3. The first element of a list has
            // nothing to copy and stays empty, which also avoids a remainder by 0.
            const int size = reflection->FieldSize(message, field);
            if (size > 1)
                added->CopyFrom(reflection->GetRepeatedMessage(message, field, int(random() % (size - 1))));
            return;
        }
        switch (field->cpp_type()) {
        case Field::CPPTYPE_STRING:
            reflection->AddString(&message, field, {});
            break;
        case Field::CPPTYPE_INT32:
            reflection->AddInt32(&message, field, 0);
            break;
        default:
            // No list of other scalars is read by the decoders.
            return;
        }
        // The element just added is empty or 0, and is changed at once through its index at the
        // end of the list.
        changeScalar(message, field, reflection->FieldSize(message, field) - 1);
    }

    template<typename Number>
    Number number(Number current)
    {
        using limits = std::numeric_limits<Number>;
        // Stepped as unsigned numbers, which wrap around at the ends rather than overflow.
        const auto bits = static_cast<std::make_unsigned_t<Number>>(current);
        // For an unsigned type Number(-1) is the maximum, and one step up from the largest int32
        // gives the smallest.
        const Number choices[] = {Number(0), Number(1), Number(-1), limits::max(), limits::lowest(),
                                  Number(bits + 1u), Number(bits - 1u), Number(random())};
        return choices[random() % std::size(choices)];
    }

    double floatingNumber(double current)
    {
        const double choices[] = {0.0, -0.0, 1.0, -1.0, 1e300, -1e300, std::nan(""),
                                  std::numeric_limits<double>::infinity(), 9007199254740993.0, current * 2};
        return choices[random() % std::size(choices)];
    }

    std::string text(std::string current)
    {
        const std::size_t size = current.size();
        // The mutator needs room to grow the text in place. A text of 10 bytes with a limit of 256
        // gets a buffer of 256; one already longer than the limit can change but not grow. The
        // returned size then cuts off the unused end.
        current.resize(std::max(maxTextBytes, size));
        current.resize(LLVMFuzzerMutate(reinterpret_cast<std::uint8_t*>(current.data()), size, current.size()));
        return current;
    }

    void changeScalar(pb::Message& message, const Field* field, int index)
    {
        const pb::Reflection* r = message.GetReflection();
        // Types without a list branch below leave a list's element alone. An unset field reads as
        // its default, so a number starts from 0.
        const bool listed = index >= 0;
        switch (field->cpp_type()) {
        case Field::CPPTYPE_STRING: {
            const std::string changed = text(listed ? r->GetRepeatedString(message, field, index) : r->GetString(message, field));
            listed ? r->SetRepeatedString(&message, field, index, changed) : r->SetString(&message, field, changed);
            break;
        }
        case Field::CPPTYPE_INT32: {
            const auto changed = number(listed ? r->GetRepeatedInt32(message, field, index) : r->GetInt32(message, field));
            listed ? r->SetRepeatedInt32(&message, field, index, changed) : r->SetInt32(&message, field, changed);
            break;
        }
        case Field::CPPTYPE_INT64:
            if (!listed)
                r->SetInt64(&message, field, number(r->GetInt64(message, field)));
            break;
        case Field::CPPTYPE_UINT32:
            if (!listed)
                r->SetUInt32(&message, field, number(r->GetUInt32(message, field)));
            break;
        case Field::CPPTYPE_UINT64:
            if (!listed)
                r->SetUInt64(&message, field, number(r->GetUInt64(message, field)));
            break;
        case Field::CPPTYPE_DOUBLE:
            if (!listed)
                r->SetDouble(&message, field, floatingNumber(r->GetDouble(message, field)));
            break;
        case Field::CPPTYPE_FLOAT:
            if (!listed)
                r->SetFloat(&message, field, float(floatingNumber(r->GetFloat(message, field))));
            break;
        case Field::CPPTYPE_BOOL:
            if (!listed)
                r->SetBool(&message, field, !r->GetBool(message, field));
            break;
        // With three named values the remainder runs from 0 to 4, so the number set runs from -1
        // to 3.
        case Field::CPPTYPE_ENUM:
            // Values the enumeration does not name as well: a peer may send any number.
            if (!listed)
                r->SetEnumValue(&message, field, int(random() % (field->enum_type()->value_count() + 2)) - 1);
            break;
        case Field::CPPTYPE_MESSAGE:
            break;
        }
    }

    std::minstd_rand random;
    std::size_t maxTextBytes;
};

}  // namespace

extern "C" std::size_t LLVMFuzzerCustomMutator(std::uint8_t* data, std::size_t size, std::size_t maxSize,
                                                unsigned int seed)
{
    std::unique_ptr<pb::Message> request = size > 0 ? requestOfKind(data[0]) : nullptr;
    // Stays in force to the end of the function, so it covers serialising as well as parsing: a
    // changed text may no longer be UTF-8, which the library logs.
    const google::protobuf::LogSilencer quiet;
    if (!request || seed % 4 == 0 || !request->ParseFromArray(data + 1, int(size - 1)))
        return LLVMFuzzerMutate(data, size, maxSize);
    std::vector<Place> places;
    collectPlaces(*request, places);
    if (places.empty())
        return LLVMFuzzerMutate(data, size, maxSize);
    Mutation mutation(seed, std::min<std::size_t>(maxSize, 256));
    // Dividing by 4 drops the part of the seed already tested above. Seed 29 passes that test, as
    // 29 % 4 is 1, and 29 / 4 is 7, which among 5 places picks index 2.
    mutation.apply(places[seed / 4 % places.size()]);
    // Nothing has been written to data yet, so a result that is too large can be dropped and the
    // input's own bytes changed instead.
    const std::string bytes = request->SerializeAsString();
    if (bytes.size() + 1 > maxSize)
        return LLVMFuzzerMutate(data, size, maxSize);
    // The first byte stays, so the result is read as the same kind of request; the size returned
    // counts it.
    std::memcpy(data + 1, bytes.data(), bytes.size());
    return bytes.size() + 1;
}
