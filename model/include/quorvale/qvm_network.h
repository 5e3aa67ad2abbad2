/*
 * libquorvale-model: network routing. A network is an opaque handle over a validated reach table; routing
 * fills every reach's outflow hydrograph. Arrays are reach-major: value[reach * steps + step], reaches in
 * the table's order. The calls follow the C API rules of model/README.md (qvm_status, message buffer).
 */
#ifndef QUORVALE_QVM_NETWORK_H
#define QUORVALE_QVM_NETWORK_H

#include <stdint.h>

#include "quorvale/qvm.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct qvm_network qvm_network;

/* Methods of qvm_network_read and qvm_network_route. */
#define QVM_NETWORK_MUSKINGUM_CUNGE 0
#define QVM_NETWORK_MUSKINGUM 1
#define QVM_NETWORK_MUSKINGUM_CUNGE_CELL 2 /* one Muskingum-Cunge cell per reach at the interval */

/* Reads and validates a reach table (.csv, or a GeoPackage layer; layer may be NULL or empty when the file
 * has one table) into *network. columns: NULL or "key=name,..." as the command line's --columns. Returns
 * QVM_OK, or QVM_BAD_INPUT with every problem in the message and *network NULL. */
QVM_API qvm_status qvm_network_read(const char* path, const char* layer, const char* columns, int32_t method,
                                    qvm_network** network, char* message, size_t message_size);
/* The reaches `indices` as a network of their own (links leaving the subset become outlets). */
QVM_API qvm_status qvm_network_subset(const qvm_network* network, const int64_t* indices, int64_t count,
                                      int32_t method, qvm_network** subset, char* message,
                                      size_t message_size);
QVM_API void qvm_network_free(qvm_network* network);

QVM_API int64_t qvm_network_size(const qvm_network* network);
/* Reach id (a text owned by the network), or NULL when reach is out of range. */
QVM_API const char* qvm_network_reach_id(const qvm_network* network, int64_t reach);
/* Index of the downstream reach, -1 at an outlet, -2 when reach is out of range. */
QVM_API int64_t qvm_network_downstream(const qvm_network* network, int64_t reach);
/* Muskingum sub-reaches of a reach (its share of the routing work), 0 when reach is out of range. */
QVM_API int64_t qvm_network_sub_reaches(const qvm_network* network, int64_t reach);

/* Routes the network: lateral inflow m3/s per reach (reach-major, steps per reach) into outflow (same
 * shape). given_mask (NULL for none): reaches whose outflow is taken from given_outflow (same shape) instead
 * of being routed. threads 0: every core. chunk_steps 0: the whole period at once. profile_points: the
 * Muskingum-Cunge profile carried between chunks (5 when 0). progress (may be NULL) receives the work done
 * in thousandths, stage "routing". Returns QVM_OK; QVM_BAD_INPUT (nothing routed); QVM_FAILED (a reach
 * router failed; the message names the reach); QVM_CANCELLED (progress asked to stop; outflow is then
 * incomplete). */
QVM_API qvm_status qvm_network_route(const qvm_network* network, int32_t method, int32_t interval_minutes,
                                     int64_t steps, const double* lateral, const uint8_t* given_mask,
                                     const double* given_outflow, int32_t threads, int64_t chunk_steps,
                                     int32_t profile_points, double* outflow, qvm_progress_fn progress,
                                     void* user_data, char* message, size_t message_size);

/* Writes the per-reach summary GeoPackage layer (layer NULL or "": "network_summary") of routed flows
 * (reach-major, steps per reach, the first at start_seconds since 1970 UTC), as route-network --summary
 * does: peak flow, time of peak, volume, with the network's geometry when it was read from a GeoPackage
 * layer with one. Returns QVM_OK or QVM_BAD_INPUT (the message says why). */
QVM_API qvm_status qvm_network_write_summary(const qvm_network* network, const char* path, const char* layer,
                                             int64_t start_seconds, int32_t interval_minutes, int64_t steps,
                                             const double* outflow, char* message, size_t message_size);

#ifdef __cplusplus
}
#endif

#endif
