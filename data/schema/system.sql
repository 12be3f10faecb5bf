-- System database (data root "system/DB/Tax.db"): users, taxpayers, version.
-- Column kinds by prefix: N_ number, C_ text (COLLATE NOCASE), L_ yes/no
-- (BOOLEAN, 0/1), D_ date-time (DATETIME, "yyyy-mm-dd hh:nn:ss[.zzz]").
-- Tables are plain rowid tables: a select without "order by" returns the
-- rows in the order they were inserted, which the lists rely on.

CREATE TABLE IF NOT EXISTS B_USER (
  N_XH          INTEGER PRIMARY KEY AUTOINCREMENT,
  C_DLBS        TEXT COLLATE NOCASE NOT NULL DEFAULT '',
  C_XM          TEXT COLLATE NOCASE NOT NULL DEFAULT '',
  C_MM          TEXT COLLATE NOCASE NOT NULL DEFAULT '',
  C_QX          TEXT COLLATE NOCASE NOT NULL DEFAULT '',
  C_MS          TEXT COLLATE NOCASE NOT NULL DEFAULT '',
  L_DEFAULTUSER BOOLEAN NOT NULL DEFAULT 0
);

CREATE TABLE IF NOT EXISTS B_Pyr (
  C_Pyrsbh TEXT COLLATE NOCASE NOT NULL UNIQUE,
  C_Pyrmc  TEXT COLLATE NOCASE NOT NULL DEFAULT '',
  C_Path   TEXT COLLATE NOCASE NOT NULL DEFAULT '',
  L_Use    BOOLEAN NOT NULL DEFAULT 0
);

CREATE TABLE IF NOT EXISTS B_VERSIONINFO (
  N_LASTVER INTEGER NOT NULL DEFAULT 2,
  N_VERSION INTEGER NOT NULL DEFAULT 2
);
