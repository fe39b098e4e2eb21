-- The password checks of one account address from anywhere, counted in a window that begins at
-- `inicio` (seconds of the server's clock): any client may add to them, so they are kept here
-- rather than in the server's memory, where counters are bounded per client network. The key is
-- a keyed digest of the address, never the address.

CREATE TABLE contagem_contas (
    chave text PRIMARY KEY,
    n integer NOT NULL,
    inicio bigint NOT NULL
);
CREATE INDEX contagem_contas_inicio ON contagem_contas(inicio);
