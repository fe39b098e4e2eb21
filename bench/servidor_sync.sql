-- pgbench script: one sync round of one account with the statements velmora-servidor runs for it,
-- the yardstick of bench_servidor_carga. A round is the transaction of "sync_enviar" with a batch
-- of 200 new records (the access check, the account row lock, the read of the batch's existing
-- records, the merged insert, the cursor update) and the transaction of one "sync_receber" page
-- after the old cursor (the access check, the page of 200 rows bounded by bytes, the throttled
-- update). Client
-- :client_id works on its own account and session; the batch bodies the server receives as JSON
-- parameters are built here by carga_chaves and carga_linhas (servidor_sync_preparo.sql), with
-- the same ids, fields and stamps as the benchmark's batches. Run with -M extended: like the
-- server, every statement goes with its parameters and is parsed each time.
BEGIN;
SELECT s.aal FROM sessoes s JOIN contas c ON c.id = s.conta
 WHERE s.id = carga_sessao(:client_id) AND s.conta = carga_conta(:client_id)
   AND NOT s.encerrada AND NOT c.desativado AND s.criado > to_timestamp(0);
SELECT cursor_seq AS n0, limite_bytes(plano) AS limite FROM contas
 WHERE id = carga_conta(:client_id) FOR UPDATE \gset
SELECT r.colecao, r.id, r.criado, r.apagado,
       CASE WHEN sum(r.tamanho) OVER () <= 33554432 THEN r.campos::text END, r.tamanho
  FROM registros r JOIN jsonb_to_recordset(carga_chaves(:n0)) AS k(c text, id text)
    ON r.colecao = k.c AND r.id = k.id
 WHERE r.conta = carga_conta(:client_id);
INSERT INTO registros(conta, colecao, id, criado, apagado, campos, seq, tamanho)
SELECT carga_conta(:client_id), x.c, x.id, x.criado, x.apagado, x.campos, x.seq,
       octet_length(x.campos::text)
  FROM jsonb_to_recordset(carga_linhas(:n0)) AS x(c text, id text, criado bigint,
       apagado bigint, campos jsonb, seq bigint)
    ON CONFLICT (conta, colecao, id) DO UPDATE SET criado = excluded.criado,
       apagado = excluded.apagado, campos = excluded.campos, seq = excluded.seq,
       tamanho = excluded.tamanho RETURNING colecao, id, tamanho;
SELECT uso_bytes(carga_conta(:client_id));
UPDATE contas SET cursor_seq = :n0 + 200, ultimo_sync = now(),
       registros_bytes = registros_bytes + 30000 WHERE id = carga_conta(:client_id);
COMMIT;
BEGIN;
SELECT s.aal FROM sessoes s JOIN contas c ON c.id = s.conta
 WHERE s.id = carga_sessao(:client_id) AND s.conta = carga_conta(:client_id)
   AND NOT s.encerrada AND NOT c.desativado AND s.criado > to_timestamp(0);
SELECT colecao, id, criado, apagado,
       CASE WHEN antes = 0 OR antes + tamanho <= 8388608 THEN campos::text END, seq
  FROM (SELECT colecao, id, criado, apagado, campos, seq, tamanho,
               sum(tamanho) OVER (ORDER BY seq ROWS UNBOUNDED PRECEDING) - tamanho AS antes
          FROM registros WHERE conta = carga_conta(:client_id) AND seq > :n0
         ORDER BY seq LIMIT 501) t ORDER BY seq;
UPDATE contas SET ultimo_sync = now() WHERE id = carga_conta(:client_id)
   AND (ultimo_sync IS NULL OR ultimo_sync < now() - interval '1 minute');
COMMIT;
