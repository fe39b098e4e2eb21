-- Second-factor failures counted per factor and per account across challenges, with a lock;
-- challenges tied to the session that asked for them; the current refresh token of a session kept
-- sealed so a reuse within the grace period gets it back; the send times of mail asked for
-- addresses without an account. Failed password sign-ins are now counted in the server's memory
-- (per address and account), so the account columns go. Times here are seconds since 1970 from
-- the server's clock.

ALTER TABLE contas DROP COLUMN falhas, DROP COLUMN falhas_desde,
    ADD COLUMN fator_falhas integer NOT NULL DEFAULT 0,
    ADD COLUMN fator_falhas_desde bigint NOT NULL DEFAULT 0,
    ADD COLUMN fator_bloqueio bigint NOT NULL DEFAULT 0;

ALTER TABLE fatores
    ADD COLUMN falhas integer NOT NULL DEFAULT 0,
    ADD COLUMN falhas_desde bigint NOT NULL DEFAULT 0,
    ADD COLUMN bloqueado_ate bigint NOT NULL DEFAULT 0;

ALTER TABLE desafios
    ADD COLUMN sessao uuid REFERENCES sessoes(id) ON DELETE CASCADE,
    ADD COLUMN criado bigint NOT NULL DEFAULT 0;
CREATE INDEX desafios_sessao ON desafios(sessao, criado);

-- Sealed with the server's secret key, and only while the token is unused.
ALTER TABLE renovacoes ADD COLUMN segredo text;
CREATE INDEX renovacoes_atual ON renovacoes(sessao) WHERE usado_em IS NULL;

-- Keyed digests of addresses, never the addresses.
CREATE TABLE envios (
    chave text NOT NULL,
    criado timestamptz NOT NULL DEFAULT now()
);
CREATE INDEX envios_chave ON envios(chave, criado);
