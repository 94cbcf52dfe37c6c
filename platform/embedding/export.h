/*
 * Exports the embedding API when VELMORA_EMBEDDING_BUILD is defined, and imports it otherwise.
 */
#pragma once

#include <QtCore/qglobal.h>

#if defined(VELMORA_EMBEDDING_BUILD)
#define VELMORA_EMBEDDING_EXPORT Q_DECL_EXPORT
#else
#define VELMORA_EMBEDDING_EXPORT Q_DECL_IMPORT
#endif
