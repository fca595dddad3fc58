// The barcode type lives in legacy/ (see legacy/legacy.hpp); this header
// keeps the includes of the older code of persistence/ valid.
#ifndef MOSK_PERSISTENCE_BARCODE_COLLECTION_HPP
#define MOSK_PERSISTENCE_BARCODE_COLLECTION_HPP

#include "../legacy/barcode_collection.hpp"

#endif
