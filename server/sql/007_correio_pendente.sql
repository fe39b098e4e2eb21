-- Mail for a configured mail command waits in the outbox until the server's mail sender hands it
-- over: a delivered row goes, a failed one counts its tries and waits until `proxima` (seconds of
-- the server's clock) for the next. Rows without a command were never pending and stay as before.

ALTER TABLE saida_correio
    ADD COLUMN pendente boolean NOT NULL DEFAULT false,
    ADD COLUMN tentativas integer NOT NULL DEFAULT 0,
    ADD COLUMN proxima bigint NOT NULL DEFAULT 0;
CREATE INDEX saida_correio_pendentes ON saida_correio(proxima, id) WHERE pendente;
