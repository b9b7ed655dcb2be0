/* gvapi_ordinals.h: the ordinal of each function of the transaction
 * middleware interface, and the name under which this library offers it.
 *
 * A client built for the platform binds these functions by ordinal alone;
 * here they have names as well (gvapi.h), and this table ties the two
 * together; the call log of the testing header names each call by its
 * ordinal.
 *
 * X(ordinal, name of the function or data item, what it is)
 */
#ifndef GVAPI_ORDINALS_H
#define GVAPI_ORDINALS_H

#define GVAPI_ROLES(X)                                  \
    X(1, gvapi_set_debug_level, "debug-level setter")   \
    X(2, gvapi_set_branch_msg, "branch-message setter") \
    X(3, gvapi_get_branch_msg, "branch-message getter") \
    X(5, gvapi_get_tp_msg, "TP-message getter")         \
    X(6, gvapi_set_send_file, "send-file setter")       \
    X(7, gvapi_get_recv_file, "received-file getter")   \
    X(8, gvapi_set_key_data, "key-data setter")         \
    X(10, gvapi_tpinit, "tpinit")                       \
    X(11, gvapi_tpterm, "tpterm")                       \
    X(12, gvapi_tpbegin, "tpbegin")                     \
    X(13, gvapi_tpcommit, "tpcommit")                   \
    X(14, gvapi_tpabort, "tpabort")                     \
    X(15, gvapi_tpcall, "tpcall")                       \
    X(50, gvapi_proc_start, "process start")            \
    X(51, gvapi_proc_end, "process end")                \
    X(52, gvapi_remote_addr, "remote-address getter")   \
    X(53, gvapi_set_env, "environment setter")          \
    X(100, gvapi_base_dir, "base directory (data)")     \
    X(101, gvapi_stamp, "stamp text")                   \
    X(102, gvapi_debug_level, "debug level (data)")

/* The field buffer functions. */
#define GVAPI_FML_ROLES(X)                                   \
    X(81, gvapi_fml_alloc, "tpalloc")                        \
    X(82, gvapi_fml_free, "tpfree")                          \
    X(83, gvapi_fml_add, "field add")                        \
    X(84, gvapi_fml_change, "field change")                  \
    X(85, gvapi_fml_get, "field get")                        \
    X(86, gvapi_fml_delete, "field delete")                  \
    X(87, gvapi_fml_line_count, "line count")                \
    X(88, gvapi_fml_packed_len, "packed length")             \
    X(90, gvapi_fml_user_data_init, "user-data init")        \
    X(91, gvapi_fml_realloc, "tprealloc")                    \
    X(92, gvapi_fml_unpacked_len, "unpacked length")         \
    X(93, gvapi_fml_total_len, "total length")               \
    X(94, gvapi_fml_prepare, "buffer preparation")           \
    X(95, gvapi_fml_set_index_bucket, "index bucket setter") \
    X(96, gvapi_fml_index, "index")                          \
    X(97, gvapi_mem_alloc, "memory allocation")              \
    X(98, gvapi_mem_release, "memory release")               \
    X(99, gvapi_fml_reinit_tid, "Tid re-init")

#define GVAPI_ORDINAL_ENUM_(ord, name, what) GVAPI_ORD_##name = ord,
enum gvapi_ordinal { GVAPI_ROLES(GVAPI_ORDINAL_ENUM_) GVAPI_FML_ROLES(GVAPI_ORDINAL_ENUM_) };
#undef GVAPI_ORDINAL_ENUM_

#endif
