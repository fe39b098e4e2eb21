-- Accounts, sessions, second factors, codes, configuration, invitations, audit, outbox,
-- synchronised records and stored objects of velmora-servidor.

CREATE TABLE contas (
    id uuid PRIMARY KEY,
    email text NOT NULL UNIQUE,
    senha_hash text,
    confirmado boolean NOT NULL DEFAULT false,
    nome text,
    papel text NOT NULL DEFAULT 'usuario' CHECK (papel IN ('usuario', 'admin')),
    plano text NOT NULL DEFAULT 'gratis' CHECK (plano IN ('gratis', 'pro')),
    plano_ate text,
    desativado boolean NOT NULL DEFAULT false,
    criado timestamptz NOT NULL DEFAULT now(),
    ultimo_login timestamptz,
    ultimo_sync timestamptz,
    falhas integer NOT NULL DEFAULT 0,
    falhas_desde timestamptz,
    cursor_seq bigint NOT NULL DEFAULT 0
);

CREATE TABLE sessoes (
    id uuid PRIMARY KEY,
    conta uuid NOT NULL REFERENCES contas(id) ON DELETE CASCADE,
    aal smallint NOT NULL DEFAULT 1,
    encerrada boolean NOT NULL DEFAULT false,
    criado timestamptz NOT NULL DEFAULT now()
);
CREATE INDEX sessoes_conta ON sessoes(conta);

-- Refresh tokens are kept only as SHA-256 digests; a used token stays for the grace period.
CREATE TABLE renovacoes (
    hash text PRIMARY KEY,
    sessao uuid NOT NULL REFERENCES sessoes(id) ON DELETE CASCADE,
    usado_em timestamptz,
    criado timestamptz NOT NULL DEFAULT now()
);
CREATE INDEX renovacoes_sessao ON renovacoes(sessao);

-- Confirmation and recovery codes, kept as keyed digests.
CREATE TABLE codigos (
    id bigserial PRIMARY KEY,
    conta uuid NOT NULL REFERENCES contas(id) ON DELETE CASCADE,
    tipo text NOT NULL,
    hash text NOT NULL,
    expira timestamptz NOT NULL,
    tentativas integer NOT NULL DEFAULT 0,
    usado boolean NOT NULL DEFAULT false,
    criado timestamptz NOT NULL DEFAULT now()
);
CREATE INDEX codigos_conta ON codigos(conta, criado);

-- TOTP factors; the seed is encrypted with a key derived from the server's token key.
CREATE TABLE fatores (
    id uuid PRIMARY KEY,
    conta uuid NOT NULL REFERENCES contas(id) ON DELETE CASCADE,
    nome text NOT NULL,
    segredo text NOT NULL,
    status text NOT NULL DEFAULT 'unverified',
    ultimo_passo bigint NOT NULL DEFAULT 0,
    criado timestamptz NOT NULL DEFAULT now(),
    UNIQUE (conta, nome)
);

CREATE TABLE desafios (
    id uuid PRIMARY KEY,
    fator uuid NOT NULL REFERENCES fatores(id) ON DELETE CASCADE,
    expira timestamptz NOT NULL,
    tentativas integer NOT NULL DEFAULT 0,
    usado boolean NOT NULL DEFAULT false
);

CREATE TABLE config (
    chave text PRIMARY KEY,
    valor text NOT NULL
);
INSERT INTO config(chave, valor) VALUES
    ('cadastro', 'aberto'), ('limite_gratis_mb', '1024'), ('limite_pro_mb', '51200');

CREATE TABLE convites (
    email text PRIMARY KEY,
    criado timestamptz NOT NULL DEFAULT now(),
    usado timestamptz
);

CREATE TABLE auditoria (
    id bigserial PRIMARY KEY,
    em timestamptz NOT NULL DEFAULT now(),
    admin uuid,
    admin_email text,
    acao text NOT NULL,
    conta uuid,
    conta_email text,
    detalhe jsonb NOT NULL DEFAULT '{}'
);
CREATE INDEX auditoria_conta ON auditoria(conta, id);

-- Mail waiting for an operator when no mail command is configured.
CREATE TABLE saida_correio (
    id bigserial PRIMARY KEY,
    em timestamptz NOT NULL DEFAULT now(),
    para text NOT NULL,
    assunto text NOT NULL,
    corpo text NOT NULL
);

-- Synchronised records: one row per (account, collection, id), holding the merged state and the
-- account-wide position of its last change.
CREATE TABLE registros (
    conta uuid NOT NULL REFERENCES contas(id) ON DELETE CASCADE,
    colecao text NOT NULL,
    id text NOT NULL,
    criado bigint NOT NULL,
    apagado bigint,
    campos jsonb NOT NULL,
    seq bigint NOT NULL,
    PRIMARY KEY (conta, colecao, id)
);
CREATE UNIQUE INDEX registros_seq ON registros(conta, seq);

CREATE TABLE objetos (
    conta uuid NOT NULL REFERENCES contas(id) ON DELETE CASCADE,
    nome text PRIMARY KEY,  -- user id, "/", file id
    sha text NOT NULL,
    tamanho bigint NOT NULL,
    criado timestamptz NOT NULL DEFAULT now()
);
CREATE INDEX objetos_conta ON objetos(conta);

CREATE FUNCTION iso(t timestamptz) RETURNS text LANGUAGE sql IMMUTABLE AS
$$ SELECT to_char(t AT TIME ZONE 'UTC', 'YYYY-MM-DD"T"HH24:MI:SS"Z"') $$;

-- A record is live while its latest field stamp (its creation stamp without fields) is above
-- its deletion stamp.
CREATE FUNCTION vivo(criado bigint, apagado bigint, campos jsonb) RETURNS boolean
LANGUAGE sql IMMUTABLE AS $$
    SELECT apagado IS NULL OR apagado < coalesce(
        (SELECT max((v->>'t')::bigint) FROM jsonb_each(campos) AS e(k, v)), criado)
$$;

-- Byte allowance of a plan, from the configuration map's megabytes.
CREATE FUNCTION limite_bytes(plano text) RETURNS bigint LANGUAGE sql STABLE AS $$
    SELECT coalesce((SELECT valor::bigint FROM config WHERE chave = 'limite_' || plano || '_mb'), 0)
           * 1048576
$$;

-- One account as the administrator console lists it.
CREATE FUNCTION conta_admin_json(cid uuid) RETURNS json LANGUAGE sql STABLE AS $$
    SELECT json_build_object(
        'usuario', c.id, 'email', c.email, 'nome', c.nome, 'papel', c.papel, 'plano', c.plano,
        'plano_ate', c.plano_ate, 'criado', iso(c.criado), 'ultimo_login', iso(c.ultimo_login),
        'desativado', c.desativado,
        'segunda_etapa', EXISTS (SELECT 1 FROM fatores f WHERE f.conta = c.id
                                 AND f.status = 'verified'),
        'sessoes', (SELECT count(*) FROM sessoes s WHERE s.conta = c.id AND NOT s.encerrada),
        'registros', (SELECT count(*) FROM registros r WHERE r.conta = c.id
                      AND vivo(r.criado, r.apagado, r.campos)),
        'ultimo_sync', iso(c.ultimo_sync),
        'arquivos', (SELECT count(*) FROM objetos o WHERE o.conta = c.id),
        'bytes', (SELECT coalesce(sum(o.tamanho), 0) FROM objetos o WHERE o.conta = c.id),
        'limite_bytes', limite_bytes(c.plano))
    FROM contas c WHERE c.id = cid
$$;
