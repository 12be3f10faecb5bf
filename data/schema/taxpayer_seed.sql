-- First rows of a new taxpayer database: the information record and the
-- network options.
INSERT INTO B_INFO (C_Version, C_PatchNo, L_FIRSTUSE) VALUES ('1.0', '0', 1);
INSERT INTO B_NETOPTION (N_NETDECLARE, C_SERVER, N_SERVERPORT, C_PASSWORD) VALUES (0, '', 443, '');

-- The report registry of the sample task: the VAT return for small-scale
-- payers and the expense schedule as declaration reports, the registration
-- form as the company-information report.
INSERT INTO B_REPORT (C_ID, N_DLXH, N_SSQLX, C_GENXMLFILE, C_GENXMLNODE, L_CANIMPORT, C_ZipName, L_QYSY, N_XSSX,
                      L_IsMulti, C_Multi, L_SingleMulti, L_OUTDATE, C_QCSXML_JS, C_QCSXML_ZC, L_Haikwan, L_YSFP)
VALUES ('ZZSXGM', 1, 1, 'taxML_ZZSXGM_$SSQ_Q$_$SSQ_Z$_$PYRSBH$_V10.xml', 'ZZSXGM', 0, '', 1, 1, 0, '', 0, 0, '', '', 0, 0),
       ('QJFYMXB', 5, 2, 'taxML_QJFYMXB_$SSQ_Q$_$SSQ_Z$_$PYRSBH$_V10.xml', 'QJFYMXB', 0, '', 0, 1, 0, '', 0, 0, '', '', 0, 0);
INSERT INTO B_COMP_CFG (C_ID, N_LX, C_GENXMLFILE, C_GENXMLNODE, L_QYSY, N_XSSX, C_ExAttrName, C_NetInputXml, C_PYRSBH)
VALUES ('SWDJB', 1, '$PYRSBH$_SWDJB.xml', 'SWDJB', 1, 1, 'SWDJB', '', 'D1');

-- Tax categories: VAT (its item 1 is the kind of payer: 1 general, 2 small
-- scale) and the financial statements.
INSERT INTO B_BBDL (N_DLXH, C_DLMC, L_QYSY, C_ZSXMDM, N_XSSX)
VALUES (1, '增值税', 1, '10101', 1), (5, '财务报表', 0, '', 2);
INSERT INTO B_SZXM (N_DLXH, N_XH, C_Name, N_Type, N_Default, C_RelateParam, N_XSSX)
VALUES (1, 1, '纳税人类型', 1, 2, '', 1), (5, 2, '报送期间费用明细表', 2, 0, '', 1);
INSERT INTO B_SZXM_ZX (N_XMXH, N_XH, C_Text, C_RelateValue, C_RelateOption, C_RelateBBXH, N_XSSX)
VALUES (1, 1, '一般纳税人', '', '', '', 1), (1, 2, '小规模纳税人', '', '', 'ZZSXGM', 2),
       (2, 0, '否', '', '', '', 1), (2, 1, '是', '', '', 'QJFYMXB', 2);
INSERT INTO B_SZXM_DATA (N_SZ, N_XMXH, N_XZXH) VALUES (1, 1, 2);

-- The server's names of the taxes and the combination rules.
INSERT INTO B_SZREPORTMAPPING (N_BH, C_SZID, N_BBTYPE, C_OPTION, C_BBID)
VALUES (1, '10101', 1, '小规模纳税人', 'ZZSXGM');
INSERT INTO B_SZZXMAPPING (N_BH, N_SZ, N_SZXM, N_SZZX) VALUES (1, 1, 1, 2);
INSERT INTO B_XmlTaxIDMapping (C_SZBM, C_SZMC, C_SZLX, C_XMLPrefix, C_DataCondition)
VALUES ('10101', '增值税', '1', 'ZZS', '');
INSERT INTO B_BBGL (C_NAME, C_REPORTS, C_REQUIRES) VALUES ('期间费用明细表', 'QJFYMXB', 'ZZSXGM');
