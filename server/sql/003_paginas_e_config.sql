-- The text size of each record's fields, kept beside them so a page of changes can stop at a
-- byte budget without reading the records it leaves out. A setting removed by the administrator
-- (an empty value) falls back to its value of the first start.

ALTER TABLE registros ADD COLUMN tamanho bigint NOT NULL DEFAULT 0;
UPDATE registros SET tamanho = octet_length(campos::text);

CREATE OR REPLACE FUNCTION limite_bytes(plano text) RETURNS bigint LANGUAGE sql STABLE AS $$
    SELECT coalesce((SELECT valor::bigint FROM config WHERE chave = 'limite_' || plano || '_mb'),
                    CASE WHEN plano = 'pro' THEN 51200 ELSE 1024 END) * 1048576
$$;
