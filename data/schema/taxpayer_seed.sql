-- First rows of a new taxpayer database: the information record and the
-- network options.
INSERT INTO B_INFO (C_Version, C_PatchNo, L_FIRSTUSE) VALUES ('1.0', '0', 1);
INSERT INTO B_NETOPTION (N_NETDECLARE, C_SERVER, N_SERVERPORT, C_PASSWORD) VALUES (0, '', 443, '');
