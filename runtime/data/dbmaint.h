// Database maintenance through the client: backups of every table and
// restores of one, as COPY streams over the connection into files on the
// workstation, and index rebuilds. Nothing depends on the server's disk or
// on rights beyond reading (backup) and writing (restore) the tables.
#pragma once
#include <string>
#include <vector>

#include "runtime/core/types.h"

namespace rt {

// The base tables of schema public, by name (views and other relations
// left out), whatever the user may read.
IER db_base_tables(std::vector<std::string>* out);

// COPY of one table to a file (replaced whole by temporary file and rename)
// and from a file. Each runs one COPY statement, logged as statements are.
IER db_copy_out(const std::string& table, const std::string& path);
IER db_copy_in(const std::string& table, const std::string& path);

// The folder of a connection's backups: <base>/Backups/<host>/<database>,
// host and database each reduced to one safe file-name component.
std::string db_backup_folder(const std::string& base, const std::string& host, const std::string& database);

// The backup folder of the current connection under `base`; 162 without
// a connection.
IER db_current_backup_folder(const std::string& base, std::string* out);

// Called before each table; a non-zero result (122) stops the work.
using DbProgressFn = IER (*)(void* ctx, const std::string& table, int done, int total);

// Every base table into the folder (created when missing), one file per
// table named like it, in one REPEATABLE READ READ ONLY transaction: the
// files are one consistent snapshot. 162 naming a table that cannot be
// read; nothing reported as written that was not.
IER db_backup(const std::string& folder, DbProgressFn progress, void* ctx);

// Restores the table that the file is named after: 163 (and nothing sent)
// when no table has its name; the progress callback first (122: nothing
// sent); then DELETE FROM ONLY and COPY FROM STDIN in one transaction,
// rolled back on any failure, so the table is either the file or as it was.
IER db_restore(const std::string& file, DbProgressFn progress, void* ctx);

// Rebuilds the indexes of each table (two REINDEX TABLE each); 122 when no
// table is given; 141 when a table's row count changed meanwhile.
IER db_reorg(const std::vector<std::string>& tables);

}  // namespace rt
