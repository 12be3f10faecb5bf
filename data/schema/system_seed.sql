-- First rows of a new system database: the administrator (every right, no
-- password until one is set) and the version record ("state" edition).
INSERT INTO B_USER (C_DLBS, C_XM, C_MM, C_QX, C_MS, L_DEFAULTUSER)
  VALUES ('admin', '系统管理员', '', '111', '', 1);
INSERT INTO B_VERSIONINFO (N_LASTVER, N_VERSION) VALUES (2, 2);
