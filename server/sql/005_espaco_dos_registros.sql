-- The bytes an account uses: its stored files and its records, both counted against the plan's
-- allowance. The stored size of its records is kept on the account, brought up to date by each
-- sync batch, so the check does not add up every record.

ALTER TABLE contas ADD COLUMN registros_bytes bigint NOT NULL DEFAULT 0;
UPDATE contas c SET registros_bytes =
    (SELECT coalesce(sum(tamanho), 0) FROM registros r WHERE r.conta = c.id);

CREATE FUNCTION uso_bytes(cid uuid) RETURNS bigint LANGUAGE sql STABLE AS $$
    SELECT (SELECT coalesce(sum(tamanho), 0) FROM objetos WHERE conta = cid)
         + (SELECT registros_bytes FROM contas WHERE id = cid)
$$;
