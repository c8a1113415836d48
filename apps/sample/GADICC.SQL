-- The sample company's billing data: customers, articles, payment modes,
-- series, delivery notes waiting to be invoiced and one issued invoice.
-- appctl runs this script after the ledger's; scripts/sample-company.sh runs
-- it again on every "create", so each table is emptied first.
DELETE FROM "customers";
-->exec
DELETE FROM "articles";
-->exec
DELETE FROM "paymodes";
-->exec
DELETE FROM "series";
-->exec
DELETE FROM "counters";
-->exec
DELETE FROM "sell_dnotes";
-->exec
DELETE FROM "families";
-->exec
DELETE FROM "agents";
-->exec
DELETE FROM "banks";
-->exec
DELETE FROM "invoices";
-->exec
DELETE FROM "registry" WHERE "KIND" = 'E' AND "SERIES" = 'F26';
-->exec
DELETE FROM "expirations" WHERE "KIND" = 'E' AND "SERIES" = 'F26';
-->exec
-- Two invoicing runs can never issue one number twice: every invoice has
-- its rows numbered from 0 (the header), and no two rows share number,
-- series and line, whatever a blank line number is stored as.
CREATE UNIQUE INDEX IF NOT EXISTS "invoices_number" ON "invoices" ("N.INVOICE", "SERIES", (COALESCE("N_LINE", 0)));
-->exec
INSERT INTO "paymodes" ("CODE","NAME","PAYS","FIRST","DAYS","MONTHS","REMIT") VALUES
('01','Contado',1,0,0,0,'N'),
('02','Transferencia a 30 días',1,30,0,0,'N'),
('03','Recibo domiciliado 30 y 60 días',2,30,30,0,'S'),
('04','Recibo domiciliado a 30 días',1,30,0,0,'S');
-->exec
-- Customers; the bank accounts carry their control digits and IBAN check digits.
INSERT INTO "customers" ("CODE","NAME","NIF","ADDRESS","CITY","ZIP","PROVINCE","ACCOUNT","PAYMODE","PAY_DAYS","BANK","BRANCH","DC","BANK_ACC","IBAN","AGENT") VALUES
('000001','Construcciones Laguna, S.L.','B50876549','Avenida de Navarra, 118','Zaragoza','50011','Zaragoza','43000001','03','5,20','2100','4512','87','0200056789','ES7621004512870200056789','A01'),
('000002','Talleres Huerva, S.C.','J50345677','Polígono Valdeconsejo, nave 7','Cuarte de Huerva','50410','Zaragoza','43000002','01','','0182','5560','13','0201598742','ES4201825560130201598742','A01'),
('000003','María Pilar Gracia Lasheras','18045672X','Calle del Coso Alto, 15','Huesca','22003','Huesca','43000003','02','10','2085','0200','99','0330098765','ES2920850200990330098765','A02');
-->exec
INSERT INTO "families" ("CODE","NAME") VALUES
('PAP','Papel y sobres'),
('CON','Consumibles de impresión'),
('ALI','Alimentación y bebidas'),
('LIB','Librería técnica');
-->exec
INSERT INTO "articles" ("CODE","NAME","FAMILY","PRICE","VAT","RATE","SALES_ACC") VALUES
('PAP-A4','Papel A4 80 g, paquete de 500 hojas','PAP',4.95,'01',21.00,'70000000'),
('TON-HP','Tóner láser negro compatible','CON',89.00,'01',21.00,'70000000'),
('CAF-1K','Café molido natural, 1 kg','ALI',14.20,'02',10.00,'70000000'),
('AGU-6','Agua mineral 1,5 l, pack de 6','ALI',3.10,'02',10.00,'70000000'),
('LIB-PGC','Libro Plan General de Contabilidad','LIB',18.50,'03',4.00,'70000000');
-->exec
INSERT INTO "agents" ("CODE","NAME","COMMISSION") VALUES
('A01','Javier Lapuente Sanz',3.00),
('A02','Elena Bescós Ara',2.50);
-->exec
INSERT INTO "banks" ("CODE","NAME","IBAN","ACCOUNT") VALUES
('01','Ibercaja, oficina Predicadores','ES1620850103920301234567','57200001');
-->exec
INSERT INTO "series" ("CODE","NAME","LAST") VALUES
('F25','Facturas 2025',0),
('F26','Facturas 2026',9),
('R26','Facturas rectificativas 2026',0);
-->exec
INSERT INTO "counters" ("NAME","VALUE") VALUES
('ALBARANES',6),
('CLIENTES',3);
-->exec
-- Delivery notes: the rows of one note share its number (key 1), N_LINE
-- orders them; notes 1 and 2 are invoiced (invoice F26/9), 3 to 6 wait.
INSERT INTO "sell_dnotes" ("N.DNOTE","N_LINE","DATE","CUSTOMER","PAYMODE","ARTICLE","TEXT","UNITS","PRICE","RATE","AMOUNT","INVOICE","SERIES") VALUES
(1,1,'20260216','000002','01','PAP-A4','Papel A4 80 g, paquete de 500 hojas',20.00,4.95,21.00,99.00,9,'F26'),
(1,2,'20260216','000002','01','TON-HP','Tóner láser negro compatible',2.00,89.00,21.00,178.00,9,'F26'),
(2,1,'20260220','000002','01','CAF-1K','Café molido natural, 1 kg',3.00,14.20,10.00,42.60,9,'F26'),
(3,1,'20260302','000001','03','PAP-A4','Papel A4 80 g, paquete de 500 hojas',40.00,4.95,21.00,198.00,NULL,NULL),
(3,2,'20260302','000001','03','AGU-6','Agua mineral 1,5 l, pack de 6',10.00,3.10,10.00,31.00,NULL,NULL),
(4,1,'20260304','000001','04','TON-HP','Tóner láser negro compatible',1.00,89.00,21.00,89.00,NULL,NULL),
(5,1,'20260305','000003','02','LIB-PGC','Libro Plan General de Contabilidad',2.00,18.50,4.00,37.00,NULL,NULL),
(5,2,'20260305','000003','02','CAF-1K','Café molido natural, 1 kg',1.00,14.20,10.00,14.20,NULL,NULL),
(5,3,'20260305','000003','02','PAP-A4','Papel A4 80 g, paquete de 500 hojas',5.00,4.95,21.00,24.75,NULL,NULL),
(6,1,'20260306','000002','01','AGU-6','Agua mineral 1,5 l, pack de 6',4.00,3.10,10.00,12.40,NULL,NULL);
-->exec
-- Invoice F26/9, the first billing issued (F26/1 to 8 came before it, and
-- are in the journal only): the header (N_LINE 0, with the totals) and one row per
-- delivery-note line.
INSERT INTO "invoices" ("N.INVOICE","SERIES","N_LINE","CUSTOMER","DATE","PAYMODE","ARTICLE","TEXT","UNITS","PRICE","RATE","AMOUNT","DNOTE","BASE","VAT_AMOUNT","TOTAL") VALUES
(9,'F26',0,'000002','20260227','01',NULL,'Talleres Huerva, S.C.',NULL,NULL,NULL,NULL,NULL,319.60,62.43,382.03),
(9,'F26',1,'000002','20260227','01','PAP-A4','Papel A4 80 g, paquete de 500 hojas',20.00,4.95,21.00,99.00,1,NULL,NULL,NULL),
(9,'F26',2,'000002','20260227','01','TON-HP','Tóner láser negro compatible',2.00,89.00,21.00,178.00,1,NULL,NULL,NULL),
(9,'F26',3,'000002','20260227','01','CAF-1K','Café molido natural, 1 kg',3.00,14.20,10.00,42.60,2,NULL,NULL,NULL);
-->exec
-- The VAT registry rows of the invoice (one per rate, with its journal
-- entry) and its single payment.
INSERT INTO "registry" ("KIND","SERIES","DOC","N_LINE","DATE","ENTRY","CODE","SUBACC","NIF","NAME","VAT","BASE","RATE","VAT_AMOUNT","TOTAL") VALUES
('E','F26',9,1,'20260227',320,'43000002','70000000','J50345677','Talleres Huerva, S.C.','01',277.00,21.00,58.17,335.17),
('E','F26',9,2,'20260227',320,'43000002','70000000','J50345677','Talleres Huerva, S.C.','02',42.60,10.00,4.26,46.86);
-->exec
INSERT INTO "expirations" ("KIND","SERIES","DOC","N_LINE","DUE","AMOUNT","CODE","PAYMODE","PAID") VALUES
('E','F26',9,1,'20260227',382.03,'43000002','01','N');
-->exec
