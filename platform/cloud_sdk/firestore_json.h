#pragma once

// The JSON forms the Firestore bridge speaks on its channel, and their protobuf counterparts.
//
// A document as returned: {"path":"shops/a","id":"a","exists":true,"data":{...}}; field values
// as plain JSON (text, number, true/false, null, lists, maps; time stamps as ISO-8601 text).
// A write: {"op":"set"|"update"|"delete","path":P,"data":{...},"merge":true|["f",...],
// "exists":true|false}; the value {"$serverTimestamp":true} asks for the server's time.
// A query: {"collection":"shops/a/tickets","where":[{"field":"shopId","equals":V}]}.

#include <QString>
#include <optional>
#include <string>

namespace velmora::cloud {

// A document path: an even number of segments, each a safe segment.
bool validDocumentPath(const std::string& path);
// A collection path: an odd number of safe segments.
bool validCollectionPath(const std::string& path);
// One path segment: not empty, no "/", not "." or "..", not of the reserved "__x__" form,
// at most 1500 bytes.
bool safeSegment(const std::string& segment);

}  // namespace velmora::cloud
