# The document database's wire protocol (google.firestore.v1), generated at build time from
# the .proto files of the npm package that scripts/setup unpacks into third_party/, with
# Debian's protoc and gRPC plug-in. The well-known types (google/protobuf/*) come from
# Debian's libprotobuf, so they are imported from /usr/include and not generated again.
find_package(Protobuf REQUIRED)
find_package(gRPC CONFIG REQUIRED)

set(proto_root "${MIVORA_THIRD_PARTY_DIR}/firestore-protos/build/protos")
if(NOT EXISTS "${proto_root}/google/firestore/v1/firestore.proto")
  message(FATAL_ERROR "The document database's .proto files are missing: run scripts/setup")
endif()
set(proto_files
  google/firestore/v1/aggregation_result.proto google/firestore/v1/bloom_filter.proto
  google/firestore/v1/common.proto google/firestore/v1/document.proto google/firestore/v1/firestore.proto
  google/firestore/v1/query.proto google/firestore/v1/query_profile.proto google/firestore/v1/write.proto
  google/api/annotations.proto google/api/client.proto google/api/field_behavior.proto google/api/http.proto
  google/api/launch_stage.proto google/rpc/status.proto google/type/latlng.proto)
set(proto_out "${CMAKE_BINARY_DIR}/generated/protos")
set(generated)
foreach(proto IN LISTS proto_files)
  string(REGEX REPLACE "\\.proto$" "" stem "${proto}")
  set(outputs "${proto_out}/${stem}.pb.cc" "${proto_out}/${stem}.pb.h")
  set(plugin_args)
  if(proto STREQUAL "google/firestore/v1/firestore.proto")
    list(APPEND outputs "${proto_out}/${stem}.grpc.pb.cc" "${proto_out}/${stem}.grpc.pb.h")
    set(plugin_args "--grpc_out=${proto_out}" "--plugin=protoc-gen-grpc=$<TARGET_FILE:gRPC::grpc_cpp_plugin>")
  endif()
  add_custom_command(OUTPUT ${outputs}
    COMMAND ${CMAKE_COMMAND} -E make_directory "${proto_out}"
    COMMAND protobuf::protoc -I /usr/include -I "${proto_root}" "--cpp_out=${proto_out}" ${plugin_args} "${proto}"
    DEPENDS "${proto_root}/${proto}" VERBATIM)
  list(APPEND generated ${outputs})
endforeach()

add_library(mivora_firestore_protos STATIC ${generated})
target_include_directories(mivora_firestore_protos SYSTEM PUBLIC "${proto_out}")
target_link_libraries(mivora_firestore_protos PUBLIC protobuf::libprotobuf gRPC::grpc++)
set_target_properties(mivora_firestore_protos PROPERTIES AUTOMOC OFF)

# The units that speak the protocol share a precompiled header of their own: gRPC's and the
# protocol's headers were half of each unit's compile time (12 of 25 s for the server). It
# is made with gRPC's compile flags, which the shared ones were not made with. (The fuzz
# build compiles its few protocol units without one.)
if(NOT MIVORA_FUZZ)
  add_library(mivora_pch_grpc STATIC "${CMAKE_SOURCE_DIR}/cmake/pch.cpp")
  target_link_libraries(mivora_pch_grpc PUBLIC mivora_qt_logic mivora_firestore_protos)
  target_precompile_headers(mivora_pch_grpc PUBLIC ${MIVORA_PCH_LOGIC_HEADERS}
    <grpcpp/grpcpp.h> <grpcpp/server_builder.h> <google/firestore/v1/firestore.grpc.pb.h>)
endif()
