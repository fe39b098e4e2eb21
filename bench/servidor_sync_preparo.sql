-- Setup of servidor_sync.sql on the benchmark's cluster (after the server's migrations): one
-- account and one session per pgbench client, and the builders of the batch bodies, which give
-- the same JSON the benchmark sends (records "v<n>" of "voltas" with fields "tempo" and "pista").
CREATE FUNCTION carga_conta(cliente int) RETURNS uuid LANGUAGE sql IMMUTABLE AS
$$ SELECT ('00000000-0000-4000-8000-' || lpad(cliente::text, 12, '0'))::uuid $$;

CREATE FUNCTION carga_sessao(cliente int) RETURNS uuid LANGUAGE sql IMMUTABLE AS
$$ SELECT ('00000000-0000-4000-9000-' || lpad(cliente::text, 12, '0'))::uuid $$;

-- The keys of the batch of 200 records starting at record n0.
CREATE FUNCTION carga_chaves(n0 bigint) RETURNS jsonb LANGUAGE sql IMMUTABLE AS $$
    SELECT jsonb_agg(jsonb_build_object('c', 'voltas', 'id', 'v' || n) ORDER BY n)
      FROM generate_series(n0, n0 + 199) AS n
$$;

-- The merged rows of that batch, positions n0 + 1 onwards.
CREATE FUNCTION carga_linhas(n0 bigint) RETURNS jsonb LANGUAGE sql IMMUTABLE AS $$
    SELECT jsonb_agg(jsonb_build_object(
        'c', 'voltas', 'id', 'v' || n, 'criado', 1700000000000 + n, 'apagado', NULL,
        'campos', jsonb_build_object(
            'pista', jsonb_build_object('v', '"Norte"', 't', 1700000000000 + n),
            'tempo', jsonb_build_object('v', (40000 + n)::text, 't', 1700000000000 + n)),
        'seq', n + 1) ORDER BY n)
      FROM generate_series(n0, n0 + 199) AS n
$$;

INSERT INTO contas(id, email, confirmado)
SELECT carga_conta(i), 'pgbench' || i || '@kart.example', true FROM generate_series(0, 63) AS i;
INSERT INTO sessoes(id, conta)
SELECT carga_sessao(i), carga_conta(i) FROM generate_series(0, 63) AS i;
